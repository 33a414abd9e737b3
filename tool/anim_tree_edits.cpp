/*
 * Edits a loaded animation tree in place and searches it, each operation handling one animation
 * before recursing into its children in list order. Hiding depends on each animation's
 * currentFrame, so it has to run again when that changes. Flattening materials reads the colour
 * and alpha out of the attributes and then drops them. The body search stops at the first match.
 */
#include "tool/anim_tree_edits.h"

#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_model.h"
#include "motion/frame.h"
#include "scene/anim.h"
#include "toolkit/color.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A whole token as an integer above 0.
bool PositiveId(const std::string& token, int& id)
{
    // strtol reports overflow through errno but never resets it, so an old error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(token.c_str(), &end, 10);
    // "12a" stops at the 'a' and is refused. An empty token converts to 0 and fails the sign test.
    // The INT_MAX test must precede the narrowing cast.
    if (errno != 0 || *end != '\0' || v <= 0 || v > INT_MAX)
        return false;
    id = int(v);
    return true;
}

} // namespace

void HideBodiesOfFrame(KagAnim* anim)
{
    anim->showAllBodies(false);
    if (KaFrame* frame = anim->exactFrame(anim->currentFrame)) {
        KtStr value = frame->tags.get("HIDDEN_BODY_IDS");
        if (!value.isNull()) {
            std::string text(value.c_str());
            bool reported = false;
            size_t pos = 0;
            while ((pos = text.find_first_not_of(" \t\n\r", pos)) != std::string::npos) {
                size_t end = text.find_first_of(" \t\n\r", pos);
                if (end == std::string::npos)
                    end = text.size();
                std::string token = text.substr(pos, end - pos);
                pos = end;
                int id = 0;
                if (anim->model() && PositiveId(token, id) && anim->model()->getBody(id)) {
                    anim->hideBody(id);
                } else if (!reported) {
                    // Only the first bad token of an animation's tag is reported; valid ids after
                    // it are still hidden.
                    reported = true;
                    std::fprintf(stderr, "Motion frame %d: Invalid value \"%s\" specified for HIDDEN_BODY_IDS.\n",
                        frame->id, token.c_str());
                }
            }
        }
    }
    for (KagAnim* child : anim->children)
        HideBodiesOfFrame(child);
}

void MakeMaterialsUnlit(KagAnim* anim)
{
    if (KagModel* model = anim->model()) {
        KtList<KagMaterial*> materials;
        model->listMaterials(materials);
        for (KagMaterial*& m : KtListRange<KagMaterial*>(materials)) {
            // A material lacking a diffuse or alpha attribute ends up with colour 0 or alpha 1.
            int color = 0;
            float alpha = 1.0f;
            for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(m->attributes)) {
                if (a->index == Ka_MatAttr::DIFFUSE) {
                    const auto* c = static_cast<const Ka_MatRGBAttr*>(a);
                    color = KtPackColor(c->r, c->g, c->b);
                } else if (a->index == Ka_MatAttr::ALPHA) {
                    alpha = static_cast<const Ka_MatFAttr*>(a)->value;
                }
            }
            m->clearAttributes();
            m->flatColor = color;
            m->setAlpha(alpha);
        }
    }
    for (KagAnim* child : anim->children)
        MakeMaterialsUnlit(child);
}

bool FindBodyInTree(KagAnim*& foundAnim, KagBody*& foundBody, KagAnim* anim, const char* name)
{
    if (anim->model()) {
        // Overwritten at every model searched, so after a failed search foundBody may have been
        // reset to null while foundAnim is untouched.
        foundBody = anim->model()->findBody(name);
        if (foundBody) {
            foundAnim = anim;
            return true;
        }
    }
    for (KagAnim* child : anim->children)
        if (FindBodyInTree(foundAnim, foundBody, child, name))
            return true;
    return false;
}
