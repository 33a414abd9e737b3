#pragma once
// One run of the renderer: what the set-up makes, the steps of one frame,
// the outputs, and the teardown in its fixed order.

#include "tool/anim_data_map.h"
#include "tool/frame_depth.h"
#include "tool/frame_drawers.h"
#include "tool/frame_outputs.h"
#include "tool/render_options.h"

#include <deque>
#include <future>
#include <memory>
#include <vector>

#include <X11/Xlib.h>

class EncoderProcess;
class KaAnimData;
class KagAnim;
class KagCamera;
class KgGLConfig;
class KgLRect;
class KgxPBuffer;
class MovieProcess;
class OutputPool;
class Scene;

// Prints that memory ran out, for frame k or, when k is -1, for the run;
// also when printing the message list cannot get memory.
void ReportOutOfMemory(int k);

class RenderSession : private FrameDrawers::Work {
public:
    explicit RenderSession(const RenderOptions& options);
    // Releases everything made, in the teardown order, the movie closed.
    ~RenderSession() override;
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // The whole set-up, the drawing processes started; -1 when the frames
    // can be drawn, else the exit status (the messages printed).
    int setUp();
    // Draws `count` frames from the first of the range on, going round the
    // range again when it is shorter, and hands their outputs over; false
    // when one failed (the messages printed).
    bool renderFrames(long long count);
    // The whole loop over the range and the end of the run; the exit status.
    int renderAll();
    // Takes back the outputs still in flight, gives back the context, closes
    // the movie and writes the depth list; the exit status.
    int finish();
    // The number of output workers (0 without outputs).
    int outputWorkers() const { return workers_; }
    // The number of drawing contexts.
    int drawers() const { return drawers_ ? drawers_->count() : 1; }

    int firstFrame() const { return first_; }
    int lastFrame() const { return last_; }

private:
    void teardown();
    long long frameCount() const;
    int frameAt(long long index) const;
    // The GL set-up of the pixel buffer's context and the tag lights.
    void prepareDrawing();
    // The frame's poses, hidden bodies, camera and projection.
    void placeFrame(int k);
    // Clears, places and renders frame k (no read-back).
    void drawFrame(int k);
    // The colour pixels of the frame just drawn into the pixel rectangle.
    void readColours();
    // Hands over the outputs of frame k, drawn by this process.
    bool writeOutputs(int k);
    // Frame k could not be made for want of memory: the frames before it are
    // delivered, then its progress (`progress`, or what this process's
    // drawing wrote) and the failure are printed. False.
    bool failForMemory(int k, std::string progress);
    // Hands over the outputs of a frame that a drawing process gave back,
    // with its progress and messages; without outputs, prints them at once.
    bool takeDrawn(FrameDrawers::Frame& drawn);
    bool drawInProcesses(long long count);
    // Hands the depth image, movie frame and colour image of a frame to the
    // output workers; the outputs of earlier frames are taken back in frame
    // order (their progress printed, their files renamed into place, the
    // movie frame appended, their failures printed) while too many are in
    // flight. False when one of them failed (the messages printed).
    bool handOver(std::unique_ptr<FrameOutputs> f);
    std::unique_ptr<uint32_t[]> spareBuffer();
    // On a worker: encodes and writes the frame's outputs, files under
    // temporary names, the image files encoded by `encoder`.
    void encodeOutputs(FrameOutputs& f, EncoderProcess& encoder) const;
    // On the frame loop's thread, in frame order: the progress, the files
    // into place, the movie frame, the depth list entry and the messages.
    // Standard error thus reads as that of one drawing context, which stops
    // at the first frame that fails.
    bool deliver(FrameOutputs& f);
    bool deliverOldest();
    // Takes back every frame in flight; false at the first that failed.
    bool deliverAll();

    // A drawing process's side.
    bool prepare() override;
    void skip(long long from, long long to) override;
    void draw(long long index, uint32_t* pixels, float* depths, KtCoordSystem& projection) override;

    struct InFlight {
        std::unique_ptr<FrameOutputs> frame;
        std::future<void> done;
    };

    RenderOptions o_;
    Display* display_ = nullptr;
    int imageCode_ = -1;
    int depthCode_ = -1;
    int floorGrid_ = -1; // the grid colour the depth minimum leaves out
    bool drawing_ = false;
    bool cameraFollowsAnim_ = false;
    bool cameraOnBody_ = false;
    int first_ = -1;
    int last_ = -1;
    std::unique_ptr<KgxPBuffer> pbuffer_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<KgGLConfig> glConfig_;
    std::unique_ptr<KagCamera> camera_;
    std::unique_ptr<KagAnim> anim_;
    std::unique_ptr<KaAnimData> animData_;
    std::unique_ptr<AnimDataMap> animDataMap_;
    std::unique_ptr<KagAnim> cameraAnim_;
    std::unique_ptr<std::vector<FrameDepth>> depths_;
    std::unique_ptr<MovieProcess> movie_;
    long long movieFrames_ = 0; // added to the movie
    std::unique_ptr<KgLRect> pixels_;
    int workers_ = 0;
    size_t maxInFlight_ = 0;
    std::unique_ptr<OutputPool> pool_;
    std::deque<InFlight> inFlight_;
    std::vector<std::unique_ptr<uint32_t[]>> spare_; // pixel buffers of delivered frames
    std::unique_ptr<FrameDrawers> drawers_;
    int progressFile_ = -1; // what this process's drawing writes, held with the frame
    int rasterThreads_ = -1; // llvmpipe's threads in each drawing process; -1: as the environment says
};
