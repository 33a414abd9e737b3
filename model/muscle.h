#pragma once

#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <iosfwd>

// A named list of body ids with a material (record "m"); an id may appear
// more than once.
class KaMuscle {
public:
    KaMuscle() = default;
    KaMuscle(const KaMuscle& other);
    KaMuscle& operator=(const KaMuscle&) = delete;
    virtual ~KaMuscle();

    // The record after its letter; the record written with its letter. A
    // name longer than kMaxNameLength is refused with an error: the reader
    // would cut it.
    void read(std::istream& in);
    void write(std::ostream& out) const;
    static constexpr int kMaxNameLength = 78;

    void replaceBodyId(int oldId, int newId);
    bool usesBody(int id) const;

    KtStr name;
    int materialId = -1;
    KtList<int> bodyIds;
};
