#include "model/muscle.h"

#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

KaMuscle::KaMuscle(const KaMuscle& other)
    : name(other.name)
    , materialId(other.materialId)
{
    for (int& id : KtListRange<int>(other.bodyIds))
        bodyIds.append(id);
}

KaMuscle::~KaMuscle() = default;

void KaMuscle::read(std::istream& in)
{
    if (!(in >> materialId)) {
        KtPushError("Unable to read material id for muscle data.");
        return;
    }
    // Up to 79 characters of the line; the rest of it, at most 80
    // characters, is skipped.
    name.read(in, 80, '\n');
    if (!in) {
        KtPushError("Unable to read name for muscle data.");
        return;
    }
    in.ignore(80, '\n');
    name.trimLeft(false);
    name.trimRight();
    for (;;) {
        char c = 0;
        if (!in.get(c)) {
            KtPushError("Error reading muscle data.");
            return;
        }
        if (c == '\n')
            return;
        if (c == ' ')
            continue;
        in.putback(c);
        int id = 0;
        if (!(in >> id)) {
            KtPushError("Error reading body id for muscle.");
            return;
        }
        bodyIds.append(id);
    }
}

void KaMuscle::write(std::ostream& out) const
{
    // The reader keeps 79 characters after the material id, the blank
    // before the name among them; a longer name would not come back whole.
    if (name.length() > kMaxNameLength) {
        KtPushError("The muscle name %s is longer than the %d characters a file holds.", name.c_str(), kMaxNameLength);
        return;
    }
    out << std::fixed;
    out << "m " << materialId << ' ' << name << std::endl;
    for (int& id : KtListRange<int>(bodyIds))
        out << "  " << id;
    out << std::endl;
    if (!out)
        KtPushError("Unable to write muscle data.");
}

void KaMuscle::replaceBodyId(int oldId, int newId)
{
    for (int& id : KtListRange<int>(bodyIds))
        if (id == oldId)
            id = newId;
}

bool KaMuscle::usesBody(int id) const
{
    for (int& held : KtListRange<int>(bodyIds))
        if (held == id)
            return true;
    return false;
}
