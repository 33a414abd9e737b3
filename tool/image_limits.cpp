/*
 * Compares image sizes with the resource limits ImageMagick reports, to refuse an image it could
 * not build, and derives from the same limits how many encodes may run side by side. Each function
 * starts the library first, because the limits come from the policy read then.
 */
#include "tool/image_limits.h"

#include "graphics/image.h"
#include "toolkit/message_list.h"

#include <magick/MagickCore.h>

#include <algorithm>

bool CheckImageSizeLimits(int width, int height)
{
    KgStartImageMagick(); // reads the resource policy
    using Size = unsigned long long;
    // Widened before the product: 70000 x 70000 is 4,900,000,000, which would overflow a 32-bit
    // int.
    const Size w = Size(width), h = Size(height), area = w * h;
    const Size widthLimit = Size(GetMagickResourceLimit(WidthResource));
    const Size heightLimit = Size(GetMagickResourceLimit(HeightResource));
    const Size areaLimit = Size(GetMagickResourceLimit(AreaResource));
    if (w > widthLimit) {
        KtPushError("The image width %llu is above ImageMagick's width limit of %llu pixels.", w, widthLimit);
        return false;
    }
    if (h > heightLimit) {
        KtPushError("The image height %llu is above ImageMagick's height limit of %llu pixels.", h, heightLimit);
        return false;
    }
    if (area > areaLimit) {
        KtPushError("The image area %llu x %llu is above ImageMagick's area limit of %llu pixels.", w, h, areaLimit);
        return false;
    }
    // The pixel cache lives in memory or on disk, and must be smaller than
    // the limit of one of them.
    const Size memory = Size(GetMagickResourceLimit(MemoryResource));
    const Size disk = Size(GetMagickResourceLimit(DiskResource));
    const Size cache = area * sizeof(PixelPacket);
    if (cache >= std::max(memory, disk)) {
        KtPushError("An image of %llu x %llu needs %llu bytes of pixel cache, more than "
                    "ImageMagick's memory and disk limits (%llu and %llu bytes).",
            w, h, cache, memory, disk);
        return false;
    }
    return true;
}

int ImagesAtOnce(int width, int height)
{
    KgStartImageMagick();
    unsigned long long cache = (unsigned long long)width * (unsigned long long)height * sizeof(PixelPacket);
    unsigned long long room = (unsigned long long)GetMagickResourceLimit(MemoryResource)
        + (unsigned long long)GetMagickResourceLimit(DiskResource);
    // Twice the cache leaves room for the copy, and the 1 keeps an empty image from dividing by
    // zero. A cache of 8,000,000 bytes in a room of 1,000,000,000 gives 62.
    unsigned long long count = room / (2 * cache + 1);
    // Capped at 1024 before the cast, so the count fits an int.
    return int(std::max(1ULL, std::min(count, 1024ULL)));
}

void LimitImageLibraryThreads(int threads)
{
    KgStartImageMagick();
    SetMagickResourceLimit(ThreadResource, MagickSizeType(threads));
}
