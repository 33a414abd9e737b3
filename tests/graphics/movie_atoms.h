#pragma once

// The atoms of a QuickTime movie's bytes, and its dates.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The big-endian number of `bytes` bytes at `at` of `data`.
inline uint64_t BigEndianAt(const std::string& data, size_t at, size_t bytes)
{
    uint64_t n = 0;
    for (size_t i = 0; i < bytes; ++i)
        n = n << 8 | uint8_t(data[at + i]);
    return n;
}

// The size of the atom at `at` of `movie`, whose atoms end at `end`; 0 when
// it is no atom that fits.
inline uint64_t AtomSize(const std::string& movie, size_t at, size_t end)
{
    uint64_t size = BigEndianAt(movie, at, 4);
    if (size == 1 && end - at >= 16)
        size = BigEndianAt(movie, at + 8, 8);
    return size < 8 || size > end - at ? 0 : size;
}

// The top-level atoms of a movie, by their types; bytes after the last one
// that no atom holds end the list as "+<count>".
inline std::string TopAtoms(const std::string& movie)
{
    std::string atoms;
    size_t at = 0;
    for (uint64_t size; movie.size() - at >= 8 && (size = AtomSize(movie, at, movie.size())) != 0; at += size)
        atoms += (atoms.empty() ? "" : " ") + movie.substr(at + 4, 4);
    if (at < movie.size())
        atoms += " +" + std::to_string(movie.size() - at);
    return atoms;
}

// Where the times of creation and of change of the movie's mvhd, tkhd and
// mdhd atoms (version 0: 32 bits each, seconds since 1904) are in its bytes,
// in the file's order, among the atoms from `at` to `end`.
inline std::vector<size_t> MovieDateFields(const std::string& movie, size_t at = 0, size_t end = std::string::npos)
{
    std::vector<size_t> fields;
    end = std::min(end, movie.size());
    while (end - at >= 8) {
        const uint64_t size = AtomSize(movie, at, end);
        if (size == 0)
            break;
        const std::string type = movie.substr(at + 4, 4);
        if (type == "moov" || type == "trak" || type == "mdia") {
            std::vector<size_t> inner = MovieDateFields(movie, at + 8, at + size);
            fields.insert(fields.end(), inner.begin(), inner.end());
        }
        if ((type == "mvhd" || type == "tkhd" || type == "mdhd") && size >= 20 && movie[at + 8] == 0)
            fields.insert(fields.end(), {at + 12, at + 16});
        at += size;
    }
    return fields;
}

// Those times, in seconds since 1970.
inline std::vector<int64_t> MovieDates(const std::string& movie)
{
    std::vector<int64_t> dates;
    for (size_t field : MovieDateFields(movie))
        dates.push_back(int64_t(BigEndianAt(movie, field, 4)) - 2082844800);
    return dates;
}
