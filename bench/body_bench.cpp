// Per-frame cost of a flexed body of 100k vertices: the deformation, the
// normals recomputed after it, and the opaque draw. Run under an X server
// (xvfb-run).

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/pbuffer.h"

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {
// Times work on a generated grid body hung under an empty root, drawn into an off-screen pixel
// buffer. main builds the body through buildGrid, then passes the deformation, the normals and two
// kinds of whole frame to millisecondsPerCall, which runs the work once untimed and averages the
// calls after it. The drawing reaches the pose through the pose callback, which reads the global
// gPose that main must set first. The GL calls need the buffer's context, so the scene is built
// and destroyed between beginDrawing and endDrawing.
double millisecondsPerCall(int calls, const std::function<void()>& work)
{
    work(); // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

// A side × side grid in z = 0, one strip per row of squares; every vertex
// flexes towards the parent by its distance along x.
void buildGrid(KagBody& body, int side, KagMaterial* material)
{
    // Vertex (i, j) sits at index j * side + i, which the strips below rely on.
    body.vertices.setSize(side * side);
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            auto* v = new KagVertex;
            v->x = float(i) / side;
            v->y = float(j) / side;
            // The weight equals x: 0 at the left edge, 316/317 at the right edge for a side of
            // 317.
            v->addEffect(new KagVertexFlexEffect(float(i) / side));
            body.vertices[j * side + i] = v;
        }
    }
    for (int j = 0; j + 1 < side; ++j) {
        KtArray<KagVertex*> row(2 * side, nullptr);
        for (int i = 0; i < side; ++i) {
            // Alternating between row j and the row above makes the zigzag order of a triangle
            // strip. With side 317 the first strip starts 0, 317, 1, 318 and has 634 vertices,
            // which give 632 triangles.
            row[2 * i] = body.vertices[j * side + i];
            row[2 * i + 1] = body.vertices[(j + 1) * side + i];
        }
        auto* strip = new KagTMesh;
        strip->setVertices(row, KtArray<int>(row.count(), 0));
        strip->material = material;
        body.addElement(strip);
    }
    // These run once the vertices, effects and strips are complete, outside the timed work.
    body.computeVertexNormals();
    body.rebuildEffectVertices();
    body.computeBounds();
}

KtCoordSystem gPose;

// Returns false for the root, id 0, and leaves both its matrix and out untouched. For the other
// body it hands gPose back in out and also multiplies it onto the current GL matrix.
bool pose(KagBody* body, const KagBodyDrawContext&, KtCoordSystem& out, void*)
{
    body->drawElements = true;
    if (body->id() == 0)
        return false;
    out = gPose;
    glMultMatrixf(out.m);
    return true;
}
} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    KgxPBuffer area;
    if (!area.init(display, 640, 480) || !area.beginDrawing()) {
        fprintf(stderr, "no pixel buffer\n");
        return 1;
    }
    {
        // Declared before the bodies and therefore destroyed after them, since the strips keep a
        // plain pointer to it.
        KagMaterial material;
        material.compileLists();
        KagBody root, body;
        root.setId(0);
        body.setId(1);
        root.addChild(&body);
        const int side = 317; // 100 489 vertices
        buildGrid(body, side, &material);
        root.updateTransparencyLists();
        gPose.rotateZ(0.4f);
        gPose.setTranslation(KtPoint(0.1f, 0.2f, 0));

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -10, 10);
        // The modelview matrix stays selected from here on, as the pose callback multiplies onto
        // whichever matrix is current.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHT0);

        const int calls = 20;
        double deform = millisecondsPerCall(calls, [&] { body.deformAllVertices(&gPose); });
        double normals = millisecondsPerCall(calls, [&] { body.recomputeNormals(); });
        KagBodyDrawContext ctx;
        ctx.preDraw = pose;
        double frame = millisecondsPerCall(calls, [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            root.drawTree(ctx, true);
            // Waits until the drawing is done, so that the time covers the rendering and not just
            // the issuing of commands.
            glFinish();
        });
        // The sole change from the frame timed above, so the difference between the two figures is
        // the cost of the normals within a frame.
        ctx.recomputeNormals = true;
        double frameWithNormals = millisecondsPerCall(calls, [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            root.drawTree(ctx, true);
            glFinish();
        });
        KagMaterial::endCurrent();
        printf("%d vertices, %d strips\n", body.vertices.count(), body.elementCount);
        printf("%-34s %10.2f ms\n", "deform", deform);
        printf("%-34s %10.2f ms\n", "recompute normals", normals);
        printf("%-34s %10.2f ms\n", "frame: deform and draw", frame);
        printf("%-34s %10.2f ms\n", "frame: deform, normals and draw", frameWithNormals);
    }
    area.endDrawing();
    return 0;
}
