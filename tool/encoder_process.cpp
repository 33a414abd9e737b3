#include "tool/encoder_process.h"

#include "graphics/image.h"
#include "toolkit/message_list.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

enum Kind : int32_t { kColourImage, kDepthImage };

struct Request {
    int32_t kind, writerCode, width, height, quality;
    uint64_t sampleBytes; // the samples follow
};

struct Reply {
    int64_t size; // the encoded bytes follow
    int32_t messages; // then the messages, oldest first
    int32_t outOfMemory;
};

// What KgEncodeImage and KgEncodeDepthImage push when they fail.
const char* EncodeFailure(int32_t kind)
{
    return kind == kColourImage ? "Could not write image to file." : "Could not write PNG image to file.";
}

struct MessageHeader {
    int32_t isError, length; // the text follows
};

bool SendAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Skip(int fd, uint64_t size)
{
    char chunk[65536];
    while (size > 0) {
        size_t n = size_t(std::min<uint64_t>(size, sizeof chunk));
        if (!ReceiveAll(fd, chunk, n))
            return false;
        size -= n;
    }
    return true;
}

// The messages of the encode, oldest first.
bool SendMessages(int fd)
{
    std::vector<const KtMessage*> chain;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        chain.push_back(m);
    for (auto m = chain.rbegin(); m != chain.rend(); ++m) {
        KtStr text = (*m)->text();
        MessageHeader header {(*m)->isError() ? 1 : 0, int32_t(text.length())};
        if (!SendAll(fd, &header, sizeof header) || !SendAll(fd, text.c_str(), size_t(header.length)))
            return false;
    }
    return true;
}

// The child: one encode per request until the parent closes the channel.
[[noreturn]] void Serve(int fd)
{
    // Tests make the child die after that many encodes, as a crash would.
    const char* diesAfter = std::getenv("PIXREEL_TEST_ENCODER_DIES_AFTER");
    long left = diesAfter ? std::atol(diesAfter) : -1;
    std::vector<unsigned char> samples;
    for (;;) {
        Request request;
        if (!ReceiveAll(fd, &request, sizeof request))
            _exit(0);
        if (left-- == 0)
            raise(SIGKILL);
        gMessageList.clear();
        Reply reply {0, 0, 0};
        void* blob = nullptr;
        long size = 0;
        try {
            samples.resize(size_t(request.sampleBytes));
        } catch (const std::bad_alloc&) {
            reply.outOfMemory = 1;
            if (!Skip(fd, request.sampleBytes))
                _exit(0);
        }
        if (!reply.outOfMemory) {
            if (!ReceiveAll(fd, samples.data(), samples.size()))
                _exit(0);
            try {
                if (request.kind == kColourImage)
                    KgEncodeImage(&blob, &size, request.width, request.height, request.quality,
                        reinterpret_cast<const uint32_t*>(samples.data()), request.writerCode);
                else
                    KgEncodeDepthImage(&blob, &size, request.width, request.height,
                        reinterpret_cast<const uint16_t*>(samples.data()), request.writerCode);
            } catch (const std::bad_alloc&) {
                reply.outOfMemory = 1;
            }
        }
        reply.size = blob ? size : 0;
        reply.messages = gMessageList.count();
        bool sent = SendAll(fd, &reply, sizeof reply) && SendAll(fd, blob, size_t(reply.size)) && SendMessages(fd);
        KgFreeImageBlob(&blob);
        if (!sent)
            _exit(0);
    }
}

} // namespace

EncoderProcess::~EncoderProcess() { stop(); }

void EncoderProcess::stop()
{
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ > 0)
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
}

bool EncoderProcess::start(const std::vector<int>& inherited)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        KtPushError("Could not start an image encoder process: %s.", std::strerror(errno));
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        KtPushError("Could not start an image encoder process: %s.", std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        for (int fd : inherited)
            close(fd);
        close(fds[0]);
        Serve(fds[1]);
    }
    close(fds[1]);
    pid_ = pid;
    channel_ = fds[0];
    return true;
}

bool EncoderProcess::encodeImage(
    std::vector<unsigned char>& bytes, int width, int height, int quality, const uint32_t* pixels, int writerCode)
{
    return encode(kColourImage, writerCode, width, height, quality, pixels,
        size_t(width) * size_t(height) * sizeof *pixels, bytes);
}

bool EncoderProcess::encodeDepthImage(
    std::vector<unsigned char>& bytes, int width, int height, const uint16_t* values, int writerCode)
{
    return encode(
        kDepthImage, writerCode, width, height, 100, values, size_t(width) * size_t(height) * sizeof *values, bytes);
}

bool EncoderProcess::encode(int kind, int writerCode, int width, int height, int quality, const void* samples,
    size_t sampleBytes, std::vector<unsigned char>& bytes)
{
    if (channel_ < 0) {
        KtPushError("The image encoder process is not running.");
        KtPushError("%s", EncodeFailure(kind));
        return false;
    }
    Request request {kind, writerCode, width, height, quality, sampleBytes};
    Reply reply;
    if (!SendAll(channel_, &request, sizeof request) || !SendAll(channel_, samples, sampleBytes)
        || !ReceiveAll(channel_, &reply, sizeof reply) || reply.size < 0 || reply.messages < 0) {
        ended(kind);
        return false;
    }
    try {
        bytes.resize(size_t(reply.size));
    } catch (const std::bad_alloc&) {
        stop(); // the rest of the reply cannot be taken
        throw;
    }
    bool failed = false;
    bool received = ReceiveAll(channel_, bytes.data(), bytes.size());
    for (int32_t i = 0; received && i < reply.messages; ++i) {
        MessageHeader header;
        received = ReceiveAll(channel_, &header, sizeof header) && header.length >= 0;
        std::string text(received ? size_t(header.length) : 0, '\0');
        received = received && ReceiveAll(channel_, &text[0], text.size());
        if (!received)
            break;
        if (header.isError)
            KtPushError(KtStr(text.c_str(), int(text.size())));
        else
            KtPushWarning(KtStr(text.c_str(), int(text.size())));
        failed = failed || header.isError;
    }
    if (!received) {
        ended(kind);
        return false;
    }
    if (reply.outOfMemory)
        throw std::bad_alloc();
    return !failed;
}

void EncoderProcess::ended(int kind)
{
    close(channel_);
    channel_ = -1;
    const pid_t pid = pid_;
    pid_ = -1;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFSIGNALED(status))
        KtPushError("The image encoder process %d was killed by signal %d.", int(pid), WTERMSIG(status));
    else if (waited == pid && WIFEXITED(status))
        KtPushError("The image encoder process %d ended with status %d.", int(pid), WEXITSTATUS(status));
    else
        KtPushError("The image encoder process %d has ended.", int(pid));
    KtPushError("%s", EncodeFailure(kind));
}
