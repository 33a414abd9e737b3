#include "tool/render_session.h"

#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "graphics/gl_config.h"
#include "graphics/gl_wrapper.h"
#include "graphics/image.h"
#include "graphics/lrect.h"
#include "graphics/pbuffer.h"
#include "modeldata/model_file_v2.h"
#include "motion/anim_data.h"
#include "motion/error_mark.h"
#include "scene/anim.h"
#include "scene/anim_loading.h"
#include "scene/camera.h"
#include "scene/viewpoint_file.h"
#include "tool/anim_tree_edits.h"
#include "tool/depth_image.h"
#include "tool/image_limits.h"
#include "tool/interrupts.h"
#include "tool/light_tags.h"
#include "tool/movie_process.h"
#include "tool/output_file.h"
#include "tool/output_names.h"
#include "tool/output_pool.h"
#include "tool/process_channel.h"
#include "tool/process_counts.h"
#include "tool/scene.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <new>
#include <vector>

namespace {

// Ends the current material and draws the area's in-scene background
// images (the renderer gives the pixel buffer none).
void RenderCallback(KagScene*, void* data)
{
    KagMaterial::endCurrent();
    static_cast<KgDrawingArea*>(data)->drawBackgroundImages(true);
}

// The display stays open until the process ends.
Display* OpenDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// While it lives, what this process writes to standard error goes to
// `file` (nowhere else when it is -1 or cannot be redirected).
class StderrTo {
public:
    explicit StderrTo(int file)
        : saved_(file >= 0 ? dup(2) : -1)
    {
        std::fflush(stderr);
        if (saved_ >= 0 && dup2(file, 2) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~StderrTo()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    int saved_;
};

// Set once memory ran out: the teardown then leaves to the process's end
// what it frees (held here, so that the leak check sees it held).
bool gMemoryRanOut = false;
void* gLeftToExit[10];

} // namespace

void ReportOutOfMemory(int k)
{
    gMemoryRanOut = true;
    try {
        if (k >= 0)
            KtPushError("Unable to allocate memory for frame %d.", k);
        else
            KtPushError("Unable to allocate memory.");
        KtFlushMessages();
        return;
    } catch (const std::bad_alloc&) {
    }
    gMessageList.clear();
    char text[96];
    if (k >= 0)
        std::snprintf(text, sizeof text, "\n\nERROR: Unable to allocate memory for frame %d.\n\n", k);
    else
        std::snprintf(text, sizeof text, "\n\nERROR: Unable to allocate memory.\n\n");
    std::fputs(text, stderr);
}

RenderSession::RenderSession(const RenderOptions& options)
    : o_(options)
{
}

RenderSession::~RenderSession() { teardown(); }

int RenderSession::setUp()
{
    KaInstallModelDataFormat();
    // Every output is built as an image of the whole frame.
    bool imageOutputs = !o_.imagePattern.isNull() || !o_.depthImagePattern.isNull() || o_.moviePath;
    if (imageOutputs && !CheckImageSizeLimits(o_.width, o_.height)) {
        KtFlushMessages();
        return 1;
    }
    if (o_.moviePath) {
        // Forked while this process has a single thread; it opens the movie
        // when the set-up comes to it.
        movie_ = std::make_unique<MovieProcess>();
        if (!movie_->start({})) {
            KtFlushMessages();
            return 1;
        }
    }
    const int hardware = HardwareThreads();
    if (imageOutputs) {
        workers_ = o_.outputWorkers > 0 ? o_.outputWorkers : hardware;
        workers_ = std::min(workers_, ImagesAtOnce(o_.width, o_.height));
        // Enough frames to keep every worker busy, and no more, so that memory
        // stays flat however long the range is.
        maxInFlight_ = size_t(workers_) + 2;
        // Every buffer of a frame can come back without the list growing.
        spare_.reserve(maxInFlight_ + 2);
        LimitImageLibraryThreads(std::max(1, hardware / workers_));
        // Image files and movie frames are encoded in child processes: out of
        // memory, the image library may end or block the process it runs in.
        // The encoders close the movie's channel, so that the movie process
        // sees its end as soon as this process ends.
        pool_ = std::make_unique<OutputPool>(
            workers_, movie_ ? std::vector<int> {movie_->channel()} : std::vector<int>());
        if (!pool_->started()) {
            KtFlushMessages();
            return 1;
        }
    }
    display_ = OpenDisplay();
    if (!display_) {
        std::fputs("Could not open display.\n", stderr);
        return 1;
    }
    if (!o_.imagePattern.isNull()) {
        imageCode_ = ImageTypeFromFileName(o_.imagePattern.c_str(), kDepthNone);
        if (KtFlushMessages())
            return 1;
    }
    if (!o_.depthImagePattern.isNull()) {
        depthCode_ = ImageTypeFromFileName(o_.depthImagePattern.c_str(), o_.depthImageType);
        if (KtFlushMessages())
            return 1;
    }

    const int drawers = o_.drawers > 0 ? o_.drawers : hardware;
    // With several drawing processes each one's llvmpipe rasterizes with its
    // share of the cores, so that together they keep to the hardware threads;
    // this process's context then draws nothing and gets no threads.
    if (drawers > 1 && !std::getenv("LP_NUM_THREADS")) {
        setenv("LP_NUM_THREADS", "0", 1);
        rasterThreads_ = 0;
    }
    // llvmpipe waits for ever for a thread it could not start.
    if (!DrawingThreadsCanStart(LlvmpipeThreads(RasterThreads()))) {
        KtFlushMessages();
        return 1;
    }
    pbuffer_ = std::make_unique<KgxPBuffer>();
    pbuffer_->requestStencil(true);
    if (!pbuffer_->init(display_, o_.width, o_.height))
        return 1;

    scene_ = std::make_unique<Scene>();
    scene_->floor.drawSurface = o_.floorSurfaceOn;
    scene_->floor.drawGrid = o_.floorGridOn;
    floorGrid_ = o_.floorGridOn ? scene_->floor.gridColor : kNoGrid;
    glConfig_ = std::make_unique<KgGLConfig>();
    camera_ = std::make_unique<KagCamera>();

    bool viewpointAttached = false;
    if (o_.viewpointPath) {
        KagViewpoint viewpoint;
        viewpoint.readFile(o_.viewpointPath);
        if (KtFlushMessages())
            return 1;
        viewpoint.toMatrix(camera_->pose);
        if (!viewpoint.formatSize.isNull())
            camera_->filmBack.diagonal = viewpoint.formatSize.value();
        if (!viewpoint.focalLength.isNull())
            camera_->lens.focalLength = viewpoint.focalLength.value();
        KagApplyCamera(*scene_, camera_->pose, *glConfig_, *camera_);
        viewpointAttached = viewpoint.isAttached != 0;
        if (viewpointAttached && !o_.attachBodyName)
            KtPushWarning(
                "An attached viewpoint file is being used, but the -viewpoint_attached_to option was not specified.");
        else if (!viewpointAttached && o_.attachBodyName)
            KtPushWarning(
                "The option -viewpoint_attached_to was specified but an unattached viewpoint file is being used.");
    } else if (o_.attachBodyName) {
        KtPushWarning("The option -viewpoint_attached_to is being ignored since no viewpoint file was specified.");
    }
    if (KtFlushMessages())
        return 1;

    anim_ = std::make_unique<KagAnim>();
    animData_ = std::make_unique<KaAnimData>();
    animData_->load(o_.animPath);
    if (KtFlushMessages())
        return 1;
    animData_->loadSubAnimations();
    if (KtFlushMessages())
        return 1;
    bool built = KagBuildFromAnimData(*anim_, *animData_, true);
    if (KtFlushMessages() || !built)
        return 1;

    if (!o_.lightingEnabled)
        MakeMaterialsUnlit(anim_.get());
    if (o_.transparencyMode != 0)
        scene_->transparencyMode = o_.transparencyMode;
    scene_->floor.surfaceColor = o_.floorSurfaceColor;
    animDataMap_ = std::make_unique<AnimDataMap>(anim_.get(), animData_.get());
    scene_->addChild(anim_.get());

    cameraAnim_ = std::make_unique<KagAnim>();
    if (o_.cameraAnimPath) {
        bool loaded = KagLoadAnimFile(*cameraAnim_, o_.cameraAnimPath, true);
        if (KtFlushMessages() || !loaded)
            return 1;
        KagBody* pose = cameraAnim_->model() ? cameraAnim_->model()->findBody("CameraPose") : nullptr;
        camera_->attachTo(cameraAnim_.get(), pose);
        cameraFollowsAnim_ = true;
        scene_->addChild(cameraAnim_.get());
        cameraAnim_->hidden = true;
    } else if (o_.attachBodyName && o_.viewpointPath) {
        KagAnim* found = nullptr;
        KagBody* body = nullptr;
        if (!FindBodyInTree(found, body, scene_.get(), o_.attachBodyName)) {
            KtPushError("The animation does not have a body named \"%s\".", o_.attachBodyName);
            KtFlushMessages();
            return 1;
        }
        camera_->attachTo(found, body);
        cameraOnBody_ = true;
    }

    depths_ = std::make_unique<std::vector<FrameDepth>>();
    // A movie that cannot be made is a failed output: stop before drawing.
    if (movie_ && !movie_->open(o_.moviePath, o_.width, o_.height, 60.0f)) {
        movie_.reset();
        KtFlushMessages();
        return 1;
    }
    pixels_ = std::make_unique<KgLRect>();
    first_ = o_.firstFrame == -1 ? scene_->rangeStart() : o_.firstFrame;
    last_ = o_.lastFrame == -1 ? scene_->rangeEnd() : o_.lastFrame;

    if (drawers == 1 || frameCount() == 0) {
        // Its progress waits with each frame until the frames before it are
        // delivered.
        if (pool_)
            progressFile_ = memfd_create("pixreel-progress", MFD_CLOEXEC);
        prepareDrawing();
        return -1;
    }
    // The drawing processes are forked from what is loaded so far and make
    // their GL state themselves; the first one's messages stand for all.
    const int count = int(std::min<long long>(drawers, frameCount()));
    if (rasterThreads_ == 0 && hardware / count > 1)
        rasterThreads_ = hardware / count;
    // Each drawing process and what its llvmpipe starts, before any of them
    // starts it.
    const int rasterizers = rasterThreads_ >= 0 ? rasterThreads_ : RasterThreads();
    if (!DrawingThreadsCanStart(count * (1 + LlvmpipeThreads(rasterizers)))) {
        KtFlushMessages();
        return 1;
    }
    drawers_
        = std::make_unique<FrameDrawers>(count, size_t(o_.width) * size_t(o_.height), !o_.depthImagePattern.isNull());
    std::string progress;
    KtMessageList messages;
    std::vector<int> channels = pool_ ? pool_->channels() : std::vector<int>();
    if (movie_)
        channels.push_back(movie_->channel());
    bool started = drawers_->start(*this, channels, progress, messages);
    std::fwrite(progress.data(), 1, progress.size(), stderr);
    PushMessages(messages, gMessageList);
    if (!started) {
        KtFlushMessages();
        return 1;
    }
    return -1;
}

void RenderSession::prepareDrawing()
{
    drawing_ = pbuffer_->beginDrawing();
    KgSetDepthTest(1);
    KgClearColor(uint32_t(o_.backgroundColor));
    scene_->prepareGL();
    if (o_.lightingEnabled)
        AddTagLights(*scene_, anim_.get(), *animDataMap_);
}

bool RenderSession::prepare()
{
    if (rasterThreads_ >= 0)
        setenv("LP_NUM_THREADS", std::to_string(rasterThreads_).c_str(), 1);
    // The frame loop's pixel buffer lives on its display connection, which
    // this process never touches: it is left as it is.
    (void)pbuffer_.release();
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        std::fputs("Could not open display.\n", stderr);
        return false;
    }
    pbuffer_ = std::make_unique<KgxPBuffer>();
    pbuffer_->requestStencil(true);
    if (!pbuffer_->init(display_, o_.width, o_.height))
        return false;
    prepareDrawing();
    return true;
}

long long RenderSession::frameCount() const { return first_ <= last_ ? (long long)last_ - first_ + 1 : 0; }

int RenderSession::frameAt(long long index) const { return int(first_ + index % frameCount()); }

void RenderSession::placeFrame(int k)
{
    scene_->setFrame(k);
    HideBodiesOfFrame(scene_.get());
    KtPoint offset(0, 0, 0), followed;
    if (cameraFollowsAnim_) {
        camera_->updateLensFromFrame();
        KagPlaceCamera(*scene_, *camera_, offset, *glConfig_, KagDofMask(), followed);
    } else if (cameraOnBody_) {
        KagPlaceCamera(*scene_, *camera_, offset, *glConfig_, o_.attachDofs, followed);
    }
    glConfig_->setupProjection(o_.width, o_.height);
}

void RenderSession::drawFrame(int k)
{
    KgClearColorBuffer();
    KgClearDepthBuffer();
    placeFrame(k);
    std::fprintf(stderr, "Rendering frame %d", k);
    scene_->redraw(*glConfig_, RenderCallback, pbuffer_.get());
    glFlush();
    std::fputs("\n", stderr);
}

void RenderSession::readColours() { pixels_->readPixels(0, 0, o_.width - 1, o_.height - 1); }

void RenderSession::skip(long long from, long long to)
{
    // Only the shadow meshes' light caches and an animated camera's lens
    // carry over from one frame to the next.
    if (!scene_->shadowsOn() && !cameraFollowsAnim_)
        return;
    for (long long i = from; i < to; ++i) {
        placeFrame(frameAt(i));
        scene_->updateShadowState(*glConfig_);
    }
}

void RenderSession::draw(long long index, uint32_t* pixels, float* depths, KtCoordSystem& projection)
{
    drawFrame(frameAt(index));
    readColours();
    std::memcpy(pixels, pixels_->pixels, size_t(o_.width) * size_t(o_.height) * sizeof *pixels);
    if (depths) {
        ReadDepthBuffer(o_.width, o_.height, depths);
        projection = scene_->renderProjection();
    }
}

std::unique_ptr<uint32_t[]> RenderSession::spareBuffer()
{
    if (spare_.empty())
        return std::unique_ptr<uint32_t[]>(new uint32_t[size_t(o_.width) * size_t(o_.height)]);
    std::unique_ptr<uint32_t[]> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

bool RenderSession::writeOutputs(int k)
{
    if (!pool_)
        return true;
    auto f = std::make_unique<FrameOutputs>();
    f->frame = k;
    // The frame takes the rectangle's buffer rather than a copy, and the
    // rectangle takes the buffer of a delivered frame: a fresh one costs its
    // page faults on every frame. The buffer changes hands only once the
    // other is had, so that each has one owner.
    std::unique_ptr<uint32_t[]> spare = spareBuffer();
    f->pixels.reset(pixels_->pixels);
    pixels_->pixels = spare.release();
    if (!o_.depthImagePattern.isNull()) {
        f->depths = ReadDepthBuffer(o_.width, o_.height);
        f->projection = scene_->renderProjection();
    }
    if (progressFile_ >= 0)
        f->progress = TakeWritten(progressFile_);
    f->drawn = gMessageList;
    gMessageList.clear();
    return handOver(std::move(f));
}

bool RenderSession::failForMemory(int k, std::string progress)
{
    try {
        if (!deliverAll())
            return false;
        if (progressFile_ >= 0)
            progress = TakeWritten(progressFile_);
        std::fwrite(progress.data(), 1, progress.size(), stderr);
    } catch (const std::bad_alloc&) {
    }
    ReportOutOfMemory(k);
    return false;
}

bool RenderSession::takeDrawn(FrameDrawers::Frame& drawn)
{
    if (!pool_) {
        std::fwrite(drawn.progress.data(), 1, drawn.progress.size(), stderr);
        PushMessages(drawn.messages, gMessageList);
        drawers_->release(drawn.slot);
        return true;
    }
    auto f = std::make_unique<FrameOutputs>();
    f->frame = frameAt(drawn.index);
    const size_t count = size_t(o_.width) * size_t(o_.height);
    f->pixels = spareBuffer();
    std::memcpy(f->pixels.get(), drawers_->pixels(drawn.slot), count * sizeof(uint32_t));
    if (const float* depths = drawers_->depths(drawn.slot)) {
        f->depths.assign(depths, depths + count);
        f->projection = drawn.projection;
    }
    drawers_->release(drawn.slot);
    f->progress = drawn.progress;
    f->drawn = drawn.messages;
    return handOver(std::move(f));
}

bool RenderSession::drawInProcesses(long long count)
{
    std::map<long long, FrameDrawers::Frame> drawn;
    long long given = 0, handed = 0;
    long long end = count; // the first frame that failed, when one did
    KtMessageList failure;
    std::string failureProgress;
    while (handed < end) {
        while (given < end && !InterruptSignal() && drawers_->assign(given, frameAt(given)))
            ++given;
        // Interrupted: the frames given out are finished, and no more.
        if (handed == given && InterruptSignal())
            break;
        auto next = drawn.find(handed);
        if (next == drawn.end()) {
            FrameDrawers::Frame f = drawers_->receive();
            if (!f.failed)
                drawn.emplace(f.index, std::move(f));
            else if (f.index < end) {
                end = std::max(f.index, handed);
                failure = f.messages;
                failureProgress = f.progress;
            }
            continue;
        }
        bool handedOver = false;
        try {
            handedOver = takeDrawn(next->second);
        } catch (const std::bad_alloc&) {
            return failForMemory(frameAt(handed), next->second.progress);
        }
        if (!handedOver)
            return false;
        drawn.erase(next);
        ++handed;
    }
    if (end == count)
        return true;
    // The frames before the one that failed are saved first.
    if (deliverAll()) {
        std::fwrite(failureProgress.data(), 1, failureProgress.size(), stderr);
        PushMessages(failure, gMessageList);
        KtFlushMessages();
    }
    return false;
}

bool RenderSession::handOver(std::unique_ptr<FrameOutputs> f)
{
    const int k = f->frame;
    if (!o_.depthImagePattern.isNull())
        f->depthName = FrameFileName(o_.depthImagePattern.c_str(), k, o_.baseFrameNumber);
    if (!o_.imagePattern.isNull())
        f->imageName = FrameFileName(o_.imagePattern.c_str(), k, o_.baseFrameNumber);
    if (!f->depthName.empty())
        f->progress += "Saving depth image " + f->depthName + "\n";
    if (!f->imageName.empty())
        f->progress += "Saving image " + f->imageName + "\n";
    // The frame is in the list before a worker may have it, so that it is
    // waited for on every way out.
    FrameOutputs* frame = f.get();
    inFlight_.push_back({std::move(f), std::future<void>()});
    try {
        inFlight_.back().done = pool_->run([this, frame](EncoderProcess& encoder) { encodeOutputs(*frame, encoder); });
    } catch (...) {
        inFlight_.pop_back();
        throw;
    }
    while (inFlight_.size() > maxInFlight_)
        if (!deliverOldest())
            return false;
    return true;
}

void RenderSession::encodeOutputs(FrameOutputs& f, EncoderProcess& encoder) const
{
    gMessageList.clear();
    // An output that fails leaves the frame its later ones, but an encoder
    // that ended makes none.
    try {
        if (!o_.depthImagePattern.isNull()
            && !WriteFrameDepthImage(f.depthFile, encoder, f.depthName, o_.depthImageType, depthCode_, o_.width,
                o_.height, std::move(f.depths), f.projection, f.pixels.get(), o_.floorSurfaceColor, floorGrid_,
                f.minimum))
            f.failed |= FrameOutputs::kDepthImage;
        if (o_.moviePath) {
            if (encoder.channel() < 0) {
                f.failed |= FrameOutputs::kMovieFrame;
            } else if (!encoder.encodeMovieFrame(f.jpeg, o_.width, o_.height, o_.quality, f.pixels.get())) {
                f.failed |= FrameOutputs::kMovieFrame;
                NameFileInMessage(o_.moviePath);
            }
        }
        if (!o_.imagePattern.isNull()
            && (encoder.channel() < 0
                || !encoder.writeImage(
                    f.imageFile, f.imageName, o_.width, o_.height, o_.quality, f.pixels.get(), imageCode_)))
            f.failed |= FrameOutputs::kImage;
        f.messages = gMessageList;
    } catch (const std::bad_alloc&) {
        f.failed = FrameOutputs::kMemory; // reported when the frame is delivered
    }
    gMessageList.clear();
}

bool RenderSession::deliver(FrameOutputs& f)
{
    std::fwrite(f.progress.data(), 1, f.progress.size(), stderr);
    PushMessages(f.drawn, gMessageList);
    if (f.failed & FrameOutputs::kMemory) {
        ReportOutOfMemory(f.frame);
        return false;
    }
    PushMessages(f.messages, gMessageList);
    // The frame gets every output it has, in their order, before a failed one
    // stops the run.
    bool failed = f.failed != 0;
    if (!o_.depthImagePattern.isNull() && !(f.failed & FrameOutputs::kDepthImage)) {
        if (!CommitOutput(f.depthFile, DepthImageFailure(o_.depthImageType)))
            failed = true;
        else if (o_.depthImageType == kDepthMs1 || o_.depthImageType == kDepthMs2)
            depths_->push_back({f.frame, f.minimum});
    }
    if (movie_ && !(f.failed & FrameOutputs::kMovieFrame)) {
        if (movie_->addEncodedFrame(f.jpeg.data(), f.jpeg.size())) {
            ++movieFrames_;
        } else {
            // The movie library's failure names the movie.
            NameFileInMessage(o_.moviePath);
            failed = true;
        }
    }
    if (!o_.imagePattern.isNull() && !(f.failed & FrameOutputs::kImage)
        && !CommitOutput(f.imageFile, "Could not write image to file."))
        failed = true;
    if (!failed && o_.imagePattern.isNull())
        return true;
    // A run with colour images stops at an error pushed while drawing too.
    const bool error = KtFlushMessages();
    return !failed && !error;
}

bool RenderSession::deliverOldest()
{
    inFlight_.front().done.wait();
    std::unique_ptr<FrameOutputs> f = std::move(inFlight_.front().frame);
    inFlight_.pop_front();
    bool delivered = false;
    try {
        delivered = deliver(*f);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(f->frame);
    }
    spare_.push_back(std::move(f->pixels));
    return delivered;
}

bool RenderSession::deliverAll()
{
    while (!inFlight_.empty())
        if (!deliverOldest())
            return false;
    return true;
}

int RenderSession::finish()
{
    if (drawers_)
        drawers_->stop();
    if (!deliverAll())
        return 1;
    int status = 0;
    if (drawing_)
        pbuffer_->endDrawing();
    drawing_ = false;
    // Interrupted before its first frame, the movie is the teardown's to
    // close: it has none to keep, and the interrupt is all there is to say.
    if (movie_ && !(InterruptSignal() && movieFrames_ == 0)) {
        // Every message of the close is told, a warning of frames it left out
        // too; a movie without them is a failed output, like a full disk.
        if (!movie_->close())
            status = 1;
        KtFlushMessages();
        movie_.reset();
    }
    pixels_.reset();
    if (!o_.depthsPath.isNull() && !WriteDepthList(o_.depthsPath.c_str(), *depths_, o_.baseFrameNumber))
        status = 1;
    return status;
}

bool RenderSession::renderFrames(long long count)
{
    if (drawers_)
        return drawInProcesses(count);
    for (long long i = 0; i < count && !InterruptSignal(); ++i) {
        const int k = frameAt(i);
        try {
            {
                StderrTo held(progressFile_);
                drawFrame(k);
            }
            readColours();
            if (!writeOutputs(k))
                return false;
        } catch (const std::bad_alloc&) {
            return failForMemory(k, std::string());
        }
    }
    return true;
}

int RenderSession::renderAll()
{
    int status = setUp();
    if (status >= 0)
        return status;
    return renderFrames(frameCount()) ? finish() : 1;
}

void RenderSession::teardown()
{
    drawers_.reset();
    // Outputs of frames after a failure are dropped, their files with them.
    for (InFlight& frame : inFlight_)
        frame.done.wait();
    inFlight_.clear();
    pool_.reset();
    // Out of memory, the teardown may need memory again, and the GL driver
    // throws through the destructors that call it.
    const bool leaveToExit = gMemoryRanOut || std::uncaught_exceptions() > 0;
    if (drawing_ && !leaveToExit)
        pbuffer_->endDrawing();
    drawing_ = false;
    // The movie is closed on every way out, so that what was written plays.
    // One without a frame is not kept, and what ended the run before it has
    // been told (a set-up that failed or was interrupted): that the movie has
    // no frame is not news.
    {
        KaErrorMark mark;
        const bool empty = movie_ && movieFrames_ == 0;
        movie_.reset();
        if (empty)
            mark.popSince();
    }
    // What the close said (frames it left out) is told; out of memory it
    // may be lost.
    try {
        KtFlushMessages();
    } catch (const std::bad_alloc&) {
    }
    if (progressFile_ >= 0)
        close(progressFile_);
    progressFile_ = -1;
    if (leaveToExit) {
        void* left[]
            = {pixels_.release(), depths_.release(), cameraAnim_.release(), animDataMap_.release(), animData_.release(),
                anim_.release(), camera_.release(), glConfig_.release(), scene_.release(), pbuffer_.release()};
        static_assert(sizeof left == sizeof gLeftToExit, "every object is held");
        std::copy(std::begin(left), std::end(left), gLeftToExit);
        return;
    }
    pixels_.reset();
    depths_.reset();
    // The nodes hold but do not own what the loader read for them; each tree
    // gives it back before its node goes (and leaves the scene's lists).
    if (cameraAnim_)
        KagReleaseLoadedData(*cameraAnim_);
    cameraAnim_.reset();
    animDataMap_.reset();
    animData_.reset();
    if (anim_)
        KagReleaseLoadedData(*anim_);
    anim_.reset();
    camera_.reset();
    glConfig_.reset();
    scene_.reset();
    pbuffer_.reset();
}
