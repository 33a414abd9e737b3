#pragma once

// GL textures made from image files: 2D (1D when the image is one row high)
// with an optional alpha-override image, cube maps of six face files, and
// sphere maps. Any of them may be animated by a frame list of 2D textures
// read from numbered files. Textures are made only by KgTexture::get (see
// graphics/texture_cache.h), which owns them. Every GL operation needs a
// current context.

#include <dirent.h>

#include <vector>

#include "toolkit/str.h"
#include "toolkit/watched_file.h"

class KgTextureKey;

// The toolkit-level texture type that graphics textures are: it carries no
// data and no operations.
class KtTexture { };

class KgTexture : public KtTexture {
public:
    enum Kind { k2d = 0, kSphere = 1, kCube = 2 };
    static constexpr int kMaxUnits = 5;

    virtual ~KgTexture();
    KgTexture(const KgTexture&) = delete;
    KgTexture& operator=(const KgTexture&) = delete;

    // The texture for the key, made, loaded and cached on first use; null
    // after pushing an error.
    static KgTexture* get(const KgTextureKey& key, int kind);
    // Destroys every cached texture.
    static void clearCache();
    // Removes and destroys the texture of the key (image, no override).
    static void removeFromCache(const KtPath& image);

    virtual bool hasTransparency() const { return transparent_; }
    virtual void computeTransparency() = 0;
    virtual int kind() const = 0;
    bool isLoaded() const { return glName_ > 0; }
    void setCurrentFrame(int frame) { currentFrame_ = frame; }
    void setFirstSetting(int value) { firstSetting_ = value; }
    void setSecondSetting(int value) { secondSetting_ = value; }
    // Whether the image file(s) changed on disk since they were read.
    virtual bool fileChanged() const = 0;
    virtual void refreshTime() { }

    // Loads the image(s); false after pushing an error.
    bool read(const char* path, const char* alphaPath) { return load(path, alphaPath); }
    // Makes sure the GL texture exists and holds the texels.
    void upload();
    // Binds the texture (or its current frame) on its unit.
    void bind();
    static void unbindAll();
    static int newName();
    static void deleteName(int name);

    // True when `path` is a frame pattern ("walk%N.png") whose directory holds
    // a matching file; the frame list is then rebuilt from those files.
    bool loadFrames(const char* path);
    // Candidate frame names of a directory listing in natural order.
    virtual std::vector<KtStr> fileNames(struct dirent** entries, int count) const;

    const KtStr& name() const { return name_; }
    void setName(const KtStr& name) { name_ = name; }
    int unit() const { return unit_; }
    void setUnit(int unit) { unit_ = unit; }
    int glName() const { return glName_; }
    int currentFrame() const { return currentFrame_; }
    int components() const { return components_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const unsigned char* texels() const { return texels_; }
    const std::vector<KgTexture*>& frames() const { return frames_; }
    // Replaces the texels by a new uninitialised buffer for the sizes.
    void allocateTexels(int width, int height, int components);

    // The texture last bound on each unit.
    static KgTexture* boundTexture(int unit);

protected:
    explicit KgTexture(int kind)
        : kind_(kind)
    {
    }
    virtual void uploadImage() = 0;
    virtual void enableAndBind() = 0;
    virtual void unbindAndDisable() = 0;
    virtual bool load(const char* path, const char* alphaPath) = 0;
    // Frees the GL name, the texels and the frame list.
    virtual void release();
    bool anyFrameTransparent();

    KtStr name_;
    int kind_;
    int firstSetting_ = 1;
    int secondSetting_ = 0;
    int glName_ = 0;
    int unit_ = 0;
    int currentFrame_ = 0;
    int components_ = 0;
    std::vector<KgTexture*> frames_; // belong to the cache
    int width_ = -1, height_ = -1;
    unsigned char* texels_ = nullptr;
    bool transparent_ = false;
};

class KgTexture2d : public KgTexture {
public:
    ~KgTexture2d() override;
    void computeTransparency() override;
    int kind() const override { return k2d; }
    bool fileChanged() const override { return image_.hasChanged(); }
    void refreshTime() override { image_.updateTime(); }
    // Sets every texel byte to zero.
    void clearTexels();
    const KtPath& imageFile() const { return image_; }
    const KtPath& alphaFile() const { return alpha_; }

private:
    friend class KgTexture;
    KgTexture2d()
        : KgTexture(k2d)
    {
    }
    void uploadImage() override;
    void enableAndBind() override;
    void unbindAndDisable() override;
    bool load(const char* path, const char* alphaPath) override;
    void applyAlphaOverride(const char* alphaPath);
    unsigned target() const;

    KtPath image_;
    KtPath alpha_;
};

class KgTextureCube : public KgTexture {
public:
    ~KgTextureCube() override;
    void computeTransparency() override;
    int kind() const override { return kCube; }
    bool fileChanged() const override;
    std::vector<KtStr> fileNames(struct dirent** entries, int count) const override;
    // The file of face 0..5 ("_r", "_l", "_u", "_d", "_f", "_b") of `path`.
    static KtStr facePath(const char* path, int face);
    const unsigned char* faceTexels(int face) const { return face == 0 ? texels_ : faces_[face - 1]; }
    const std::vector<KtPath>& faceFiles() const { return faceFiles_; }

private:
    friend class KgTexture;
    KgTextureCube()
        : KgTexture(kCube)
    {
    }
    void uploadImage() override;
    void enableAndBind() override;
    void unbindAndDisable() override;
    bool load(const char* path, const char* alphaPath) override;
    void release() override;

    unsigned char* faces_[5] = {};
    std::vector<KtPath> faceFiles_;
};

class KgTextureSphere : public KgTexture {
public:
    ~KgTextureSphere() override;
    void computeTransparency() override;
    int kind() const override { return kSphere; }
    bool fileChanged() const override { return image_.hasChanged(); }

private:
    friend class KgTexture;
    KgTextureSphere()
        : KgTexture(kSphere)
    {
    }
    void uploadImage() override;
    void enableAndBind() override;
    void unbindAndDisable() override;
    bool load(const char* path, const char* alphaPath) override;

    KtPath image_;
};

// Whether the GL texture environment was set up (the scene keeps one).
class KgTextureEnv {
public:
    void reset() { created_ = 0; }
    void create() { created_ = 1; }
    int created() const { return created_; }
    // Modulates texture colours with the lit colour.
    void apply() const;

private:
    int created_ = 0;
};
