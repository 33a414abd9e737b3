/*
 * Keeps a material as an owned list of attributes plus run-time overrides and turns it into GL
 * state. compileLists bakes colours, shininess, alpha and blend into a display list and uploads
 * the textures; apply calls that list and binds them. A changed attribute, alpha or blend
 * therefore shows in lit drawing only after the list is compiled again. gKagCurrentMaterial ties
 * the drawing calls together: apply sets it, endCurrent clears it and switches lighting and
 * texturing off, and KagApplyMaterial skips a material that is already current. Compiling,
 * applying and deleting lists need a current GL context.
 */
#include "bodydraw/drawable_material.h"

#include "graphics/gl_wrapper.h"
#include "graphics/texture.h"
#include "graphics/texture_cache.h"
#include "model/record_io.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>

#include <cmath>

KagMaterial* gKagCurrentMaterial = nullptr;
bool gKagLightOnlyPass = false;

namespace {
// The compiler's starting values, shared by every material.
const KaMatEmissionAttr& defaultEmission()
{
    static const KaMatEmissionAttr a(0.0f, 0.0f, 0.0f);
    return a;
}
const KaMatAmbientAttr& defaultAmbient()
{
    static const KaMatAmbientAttr a(0.2f, 0.2f, 0.2f);
    return a;
}
const KaMatDiffuseAttr& defaultDiffuse()
{
    static const KaMatDiffuseAttr a(0.8f, 0.8f, 0.8f);
    return a;
}
const KaMatSpecularAttr& defaultSpecular()
{
    static const KaMatSpecularAttr a(0.0f, 0.0f, 0.0f);
    return a;
}

// Lit GL takes a vertex's alpha from the diffuse colour alone, so compileList passes the real
// alpha there and 1 for the other three colours.
void materialColor(GLenum pname, const KtFColor& c, float fourth)
{
    float v[4] = {c.r, c.g, c.b, fourth};
    glMaterialfv(GL_FRONT_AND_BACK, pname, v);
}
} // namespace

KagMaterial::KagMaterial()
    : Kag_ModelComponent(MATERIAL)
{
}

KagMaterial::KagMaterial(const KaMDMaterial& record, int id_)
    : Kag_ModelComponent(MATERIAL)
    , name(record.name)
{
    mId = id_;
    const KtNullable<KtPoint>* colors[4] = {&record.emission, &record.ambient, &record.diffuse, &record.specular};
    for (int i = 0; i < 4; ++i) {
        if (colors[i]->isNull())
            continue;
        // Assigning through the colour base changes r, g and b only, so the attribute keeps its
        // index.
        const KtPoint& c = colors[i]->value();
        Ka_MatAttr* a = i == 0 ? addEmissionAttr()
            : i == 1           ? addAmbientAttr()
            : i == 2           ? addDiffuseAttr()
                               : addSpecularAttr();
        *static_cast<KtFColor*>(static_cast<Ka_MatRGBAttr*>(a)) = KtFColor(c.x, c.y, c.z);
    }
    if (!record.shininess.isNull())
        static_cast<Ka_MatFAttr*>(addShininessAttr())->value = record.shininess.value();
    if (!record.alpha.isNull())
        static_cast<Ka_MatFAttr*>(addAlphaAttr())->value = record.alpha.value();
    for (const KaMDTexture& t : record.textures) {
        KaTexture spec;
        spec.sourceKind = KaTexture::IMAGE_FILE;
        spec.type = t.type;
        spec.unit = t.unit;
        spec.fileName = t.name;
        spec.alphaOverrideImage = t.alphaOverrideImage;
        readTexture(spec);
    }
    // The flag is computed last because the attribute values were filled in after the add calls,
    // which leave it alone.
    transparent = computeTransparency();
}

KagMaterial::KagMaterial(const KaMaterial& material)
    : Kag_ModelComponent(MATERIAL)
    , name(material.name)
{
    mId = material.id;
    addAttributes(material.attributes);
    for (const KaTexture& spec : material.textures)
        readTexture(spec);
}

KagMaterial::KagMaterial(const KagMaterial& other)
    : Kag_ModelComponent(MATERIAL)
    , name(other.name)
    , flatColor(other.flatColor)
    , alpha(other.alpha)
    , blendColor(other.blendColor)
    , blendAmount(other.blendAmount)
    , transparentTexture(other.transparentTexture)
{
    mId = other.mId;
    addAttributes(other.attributes);
    // compileLists runs while textures is still empty, so the copy gets its own list without
    // renumbering or uploading the shared textures. The pointers follow afterwards.
    if (other.displayList > 0)
        compileLists();
    textures = other.textures;
}

KagMaterial::~KagMaterial()
{
    release();
    mTag = 0;
}

void KagMaterial::release()
{
    mId = 0;
    clearAttributes();
    // Without this the global would keep pointing at a dead object, and KagApplyMaterial could
    // take a new material at the same address for the current one.
    if (gKagCurrentMaterial == this)
        endCurrent();
    deleteLists();
}

Ka_MatAttr* KagMaterial::append(Ka_MatAttr* attr)
{
    attributes.append(attr);
    return attr;
}

Ka_MatAttr* KagMaterial::addEmissionAttr() { return append(new KaMatEmissionAttr); }
Ka_MatAttr* KagMaterial::addAmbientAttr() { return append(new KaMatAmbientAttr); }
Ka_MatAttr* KagMaterial::addDiffuseAttr() { return append(new KaMatDiffuseAttr); }
Ka_MatAttr* KagMaterial::addSpecularAttr() { return append(new KaMatSpecularAttr); }
Ka_MatAttr* KagMaterial::addShininessAttr() { return append(new KaMatShininessAttr); }
Ka_MatAttr* KagMaterial::addAlphaAttr() { return append(new KaMatAlphaAttr); }

bool KagMaterial::addAttributes(const KtList<Ka_MatAttr*>& list)
{
    // Cloned because each material deletes its own attributes; a shared pointer would be freed
    // twice.
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(list))
        append(a->clone());
    transparent = computeTransparency();
    return transparent;
}

void KagMaterial::setAttribute(const Ka_MatAttr& attr)
{
    if (Ka_MatAttr* held = findAttribute(attr.index))
        held->copyValues(attr);
    else
        append(attr.clone());
}

Ka_MatAttr* KagMaterial::findAttribute(int index) const
{
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes))
        if (a->index == index)
            return a;
    return nullptr;
}

void KagMaterial::clearAttributes()
{
    // The list hands back its cell, which holds the attribute pointer, so both the attribute and
    // the cell have to be deleted.
    while (attributes.count() > 0) {
        auto* cell = static_cast<Ka_MatAttr**>(attributes.remove(attributes.lastLive()));
        delete *cell;
        delete cell;
    }
    transparent = computeTransparency();
}

// The transparent flag follows at once. The compiled list keeps the old alpha until it is rebuilt,
// while a flat colour reads the new one at the next apply.
bool KagMaterial::setAlpha(float a)
{
    if (!alpha.isNull() && alpha.value() == a)
        return false;
    alpha.set(a);
    transparent = computeTransparency();
    return true;
}

bool KagMaterial::clearAlpha()
{
    if (alpha.isNull())
        return false;
    alpha.setNull();
    transparent = computeTransparency();
    return true;
}

bool KagMaterial::setColorBlend(float r, float g, float b, float amount)
{
    // At amount 0 the colour has no effect, so a new one is neither stored nor reported. On a
    // fresh material, red at amount 0 returns false and red at 0.5 returns true.
    if (amount == 0.0f && blendAmount == 0.0f)
        return false;
    if (amount == blendAmount && r == blendColor.r && g == blendColor.g && b == blendColor.b)
        return false;
    blendColor = KtFColor(r, g, b);
    blendAmount = amount;
    return true;
}

bool KagMaterial::addTexture(KgTexture* texture)
{
    textures.append(texture);
    if (texture->hasTransparency())
        transparentTexture = true;
    transparent = computeTransparency();
    return transparent;
}

void KagMaterial::readTexture(const KaTexture& spec)
{
    const char* image = spec.fileName.isNull() ? nullptr : spec.fileName.c_str();
    KaMessageMark mark;
    KgTexture* texture = nullptr;
    {
        KgTextureKey key = spec.alphaOverrideImage.isNull() ? KgTextureKey(image)
                                                            : KgTextureKey(image, spec.alphaOverrideImage.c_str());
        texture = KgTexture::get(key, spec.type);
    }
    if (mark.errorPushed() || !texture) {
        // Every message of the failed texture is a warning: the model loads.
        mark.warnPushed();
        KtPushWarning("Could not read texture.");
        return;
    }
    texture->setName(spec.fileName);
    // A texture from the cache may be loaded already; its unit is then left as it is.
    if (!texture->isLoaded())
        texture->setUnit(spec.unit);
    addTexture(texture);
}

void KagMaterial::removeTexture(KgTexture* texture)
{
    textures.remove(texture);
    // Rebuilt from the textures that remain, since another one may still be transparent.
    transparentTexture = false;
    for (KgTexture* t : textures)
        transparentTexture = transparentTexture || t->hasTransparency();
}

void KagMaterial::clearTextures()
{
    textures.clear();
    transparentTexture = false;
    transparent = computeTransparency();
}

void KagMaterial::uploadTextures()
{
    for (int i = 0; i < textures.count(); ++i) {
        // The unit becomes the position in this material's list, replacing the one the
        // specification gave.
        textures[i]->setUnit(i);
        if (!textures[i]->isLoaded())
            textures[i]->upload();
    }
}

void KagMaterial::bindTextures()
{
    // Textures of the previous material would stay bound if this one has fewer or has them
    // switched off.
    KgTexture::unbindAll();
    if (texturesEnabled)
        for (KgTexture* t : textures)
            t->bind();
}

bool KagMaterial::computeTransparency() const
{
    // An override of 1 or more settles it as opaque, even over an alpha attribute of 0.3 or a
    // transparent texture. An override of 0.5 passes this test and gives true at the last line at
    // the latest. With no override, that last line gives false, so only the texture and attribute
    // tests can give true.
    if (!alpha.isNull() && alpha.value() >= 1.0f)
        return false;
    if (texturesEnabled && transparentTexture)
        return true;
    if (auto* a = dynamic_cast<const KaMatAlphaAttr*>(findAttribute(Ka_MatAttr::ALPHA)))
        if (a->value < 1.0f)
            return true;
    return !alpha.isNull();
}

void KagMaterial::compileLists()
{
    compileList();
    uploadTextures();
}

void KagMaterial::deleteLists()
{
    if (displayList > 0) {
        glDeleteLists(GLuint(displayList), 1);
        displayList = 0;
    }
}

void KagMaterial::compileList()
{
    deleteLists();
    // Reserved even for a flat colour, so that displayList marks the material as compiled for the
    // tests in KagModel.
    displayList = int(glGenLists(1));
    if (!flatColor.isNull())
        return; // drawn unlit: the list is never called
    glNewList(GLuint(displayList), GL_COMPILE);
    glEnable(GL_LIGHTING);
    // The attribute indices from EMISSION to SPECULAR serve as positions in this array. A missing
    // attribute leaves the default, and of several with one index the last wins.
    KtFColor colors[4] = {defaultEmission(), defaultAmbient(), defaultDiffuse(), defaultSpecular()};
    float shininess = 0.0f, alphaValue = 1.0f;
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes)) {
        if (a->index >= Ka_MatAttr::EMISSION && a->index <= Ka_MatAttr::SPECULAR) {
            if (auto* c = dynamic_cast<const Ka_MatRGBAttr*>(a))
                colors[a->index] = *c;
        } else if (auto* f = dynamic_cast<const Ka_MatFAttr*>(a)) {
            // GL rejects a shininess outside 0 to 128. A value of 200 becomes 128, -3 becomes 0,
            // and NaN fails both comparisons and becomes 0.
            if (a->index == Ka_MatAttr::SHININESS)
                shininess = f->value > 128.0f ? 128.0f : f->value > 0.0f ? f->value : 0.0f;
            else if (a->index == Ka_MatAttr::ALPHA)
                alphaValue = f->value;
        }
    }
    // Placed after the loop so that the override beats the attribute: attribute 0.3 with override
    // 0.6 compiles 0.6.
    if (!alpha.isNull())
        alphaValue = alpha.value();
    materialColor(GL_EMISSION, colors[0], 1.0f);
    materialColor(GL_AMBIENT, colors[1], 1.0f);
    materialColor(GL_DIFFUSE, KtLerpColor(colors[2], blendColor, blendAmount), alphaValue);
    materialColor(GL_SPECULAR, colors[3], 1.0f);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    glEndList();
}

void KagMaterial::apply()
{
    if (flatColor.isNull()) {
        glCallList(GLuint(displayList));
        // The list has just set the emission, so black must come after the call. The list itself
        // stays unchanged for ordinary passes.
        if (gKagLightOnlyPass) {
            const float none[4] = {0, 0, 0, 1};
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
        }
        gKagCurrentMaterial = this;
        bindTextures();
        return;
    }
    // KagSetFlatColor ends the current material, so a flat one does not become current and
    // KagApplyMaterial applies it again each time.
    unsigned alphaByte = alpha.isNull() ? 255u : KagAlphaByte(alpha.value());
    KagSetFlatColor(unsigned(flatColor.value()), alphaByte);
}

void KagMaterial::endCurrent()
{
    if (!gKagCurrentMaterial)
        return;
    KgTexture::unbindAll();
    gKagCurrentMaterial = nullptr;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

void KagMaterial::toModelData(KaMDMaterial& record) const
{
    record.name = name;
    KtNullable<KtPoint>* colors[4] = {&record.emission, &record.ambient, &record.diffuse, &record.specular};
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes)) {
        if (a->index >= Ka_MatAttr::EMISSION && a->index <= Ka_MatAttr::SPECULAR) {
            if (auto* c = dynamic_cast<const Ka_MatRGBAttr*>(a))
                colors[a->index]->set(KtPoint(c->r, c->g, c->b));
        } else if (auto* f = dynamic_cast<const Ka_MatFAttr*>(a)) {
            if (a->index == Ka_MatAttr::SHININESS)
                record.shininess.set(f->value);
            else if (a->index == Ka_MatAttr::ALPHA)
                record.alpha.set(f->value);
        }
    }
    record.textures.clear();
    for (KgTexture* t : textures) {
        KaMDTexture spec;
        spec.name = t->name();
        spec.type = t->kind();
        spec.unit = t->unit();
        record.textures.append(spec);
    }
}

KagMaterial* KagMaterial::makeContrasting(const KagMaterial& source, int id_, const KtStr& name_)
{
    // Going through the record drops the overrides and fetches the textures through the cache
    // again. An ambient of (0.2, 0.5, 0.9) turns into (1, 0, 0); a source without one gets none
    // here.
    KaMDMaterial record;
    source.toModelData(record);
    record.name = name_;
    if (!record.ambient.isNull()) {
        KtPoint c = record.ambient.value();
        auto flip = [](float v) { return v < 0.5f ? 1.0f : 0.0f; };
        record.ambient.set(KtPoint(flip(c.x), flip(c.y), flip(c.z)));
    }
    return new KagMaterial(record, id_);
}

void KagMaterial::toKaMaterial(KaMaterial& material) const
{
    material.id = mId;
    material.name = name;
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes))
        material.addAttribute(*a);
    for (KgTexture* t : textures) {
        KaTexture spec;
        spec.sourceKind = KaTexture::IMAGE_FILE;
        spec.type = t->kind();
        spec.unit = t->unit();
        spec.fileName = t->name();
        material.textures.append(spec);
    }
    material.transparent = transparent;
}

void KagApplyMaterial(KagMaterial* material)
{
    if (material && material != gKagCurrentMaterial)
        material->apply();
}

unsigned KagAlphaByte(float alpha)
{
    // Alpha 0.5 gives 127.5 + 0.5 = 128, and alpha 1 gives 255.5, cut to 255. Alpha 1.01 gives
    // about 258.05, cut to 258, which wraps to 2.
    double v = double(alpha * 255.0f) + 0.5;
    // NaN and the infinities are settled first, because fmod of an infinity is NaN and converting
    // NaN to unsigned is undefined.
    if (std::isnan(v))
        return 0;
    if (std::isinf(v))
        return v > 0 ? 255u : 0u;
    // The low byte of the integer part, as the two's complement int has it.
    double low = std::fmod(std::trunc(v), 256.0);
    // fmod keeps the sign of its first operand: alpha -0.01 arrives here as -2 and becomes 254.
    if (low < 0)
        low += 256.0;
    return unsigned(low);
}

void KagSetFlatColor(unsigned colour, unsigned alpha)
{
    // Comes before the colour because GL ignores the plain colour while lighting is on. In the
    // light-only pass the colour turns black but alpha is kept, so blending still works with it.
    KagMaterial::endCurrent();
    KgSetColor(gKagLightOnlyPass ? 0u : colour & 0xffffffu, alpha & 0xffu);
}

void KagSetFlatColor(float red, float green, float blue, float alpha)
{
    KagSetFlatColor(unsigned(KtPackColor(red, green, blue)), KagAlphaByte(alpha));
}
