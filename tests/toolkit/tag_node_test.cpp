/*
 * Checks a tree of tagged nodes and the writer for its text form: lookup, creation and removal
 * along dotted paths, copying, reading and writing, and bounds on depth and memory. Many tests
 * parse a short text, change the tree through paths and compare the result by shape, a one-line
 * form, or by written, the real output. Read errors go to the shared gMessageList, so the tests
 * that provoke them clear it before and after; the round trip test relies on finding it empty.
 */
#include "toolkit/tag_node.h"
#include "toolkit/tag_writer.h"

#include "toolkit/message_list.h"
#include "toolkit/point.h"
#include "toolkit/string_stream.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

// The result of read is ignored: after an error the caller gets whatever was read up to there and
// must look at gMessageList to learn of it.
KtTagNode parse(const std::string& text)
{
    KtTagNode root;
    std::istringstream in(text);
    root.read(in);
    return root;
}

// Writes only the children, so the root, which has no tag here, does not show up as a block.
std::string written(const KtTagNode& node)
{
    std::ostringstream out;
    node.writeChildren(out, nullptr);
    return out.str();
}

// The tags of a node's children in order, with values: "A=1 B{} ...".
std::string shape(const KtTagNode& node)
{
    std::string s;
    for (const KtTagNode& child : KtListRange<KtTagNode>(node.children)) {
        s += s.empty() ? "" : " ";
        s += child.tag.c_str();
        // A null value marks a block, an empty one does not: an empty leaf would show as "A=", an
        // empty block as "A{}".
        if (!child.value.isNull())
            s += std::string("=") + child.value.c_str();
        else
            s += "{" + shape(child) + "}";
    }
    return s;
}

TEST(TagNode, PathsSelectByTagAndIndex)
{
    KtTagNode root = parse("A: 1\nB: 2\nA: 3\nA0: 4\nB12: 5\nC {\n  D: 6\n  D: 7\n}\n");
    // Empty components before the last are skipped, so "..C..D" finds the same node as "C.D". An
    // empty last component, as in "C.D.", names nothing.
    struct Case {
        const char* path;
        const char* value; // null: no node
    } cases[] = {
        {"A", "1"},
        {"A1", "1"},
        {"A2", "3"},
        {"A3", nullptr},
        {"A0", "4"}, // 0 is no index: the whole component is the tag
        {"B", "2"},
        {"B12", nullptr}, // the twelfth B, never a child tagged B12
        {"C.D2", "7"},
        {"..C..D", "6"},
        {"C.D.", nullptr},
        {"C.E", nullptr},
        {"12", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KtTagNode* node = root.findAt(KtStr(c.path));
        if (!c.value) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, c.value);
    }
    EXPECT_EQ(root.countAt(KtStr("A")), 2);
    EXPECT_EQ(root.countAt(KtStr("C.D")), 2);
    EXPECT_EQ(root.countAt(KtStr("C.D1")), 0); // the last component is taken whole
    EXPECT_EQ(root.countAt(KtStr("X.D")), 0);
    EXPECT_EQ(root.countAt(KtStr("")), 0);

    int index = -1;
    EXPECT_EQ(KtTagPathIndex(KtStr("B31"), index), "B");
    // Paths count from 1 and the index from 0, so "B31" gives 30. Since "B0" and "42" also give 0,
    // a caller tells them apart by the tag that comes back.
    EXPECT_EQ(index, 30);
    EXPECT_EQ(KtTagPathIndex(KtStr("B0"), index), "B0");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(KtTagPathIndex(KtStr("42"), index), "42");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(KtTagPathParent(KtStr("A.B.C")), "A.B");
    EXPECT_EQ(KtTagPathParent(KtStr("A")), "");
    EXPECT_EQ(KtTagPathParent(KtStr(".A")), "");
}

TEST(TagNode, CreationAndRemovalAlongPaths)
{
    KtTagNode root;
    KtTagNode* y = root.findOrCreateAt(KtStr("X3.Y"));
    // X3 asks for the third X, so two empty ones are made before it. Asking again must return the
    // same node and not add a fourth.
    EXPECT_EQ(shape(root), "X{} X{} X{Y{}}");
    EXPECT_EQ(root.findAt(KtStr("X3.Y")), y);
    EXPECT_EQ(root.findOrCreateAt(KtStr("X3.Y")), y);

    KtTagNode tree;
    tree.setValueAt(KtStr("X.Y"), KtStr("1"));
    tree.setValueAt(KtStr("X.Z"), "%d-%s", 2, "b");
    EXPECT_EQ(shape(tree), "X{Y=1 Z=2-b}");
    // An empty value removes the leaf. X stays for now because it still holds Z.
    tree.setValueAt(KtStr("X.Y"), KtStr(""));
    EXPECT_EQ(shape(tree), "X{Z=2-b}");
    tree.setValueAt(KtStr("X.Z"), KtStr(""));
    EXPECT_EQ(shape(tree), ""); // the parent left empty goes too

    tree.setValueAt(KtStr("P.Q.R"), KtStr("1"));
    tree.setValueAt(KtStr("P.S"), KtStr("2"));
    // Q is left empty and goes with R, but P stays because of S.
    tree.removeAt(KtStr("P.Q.R"));
    EXPECT_EQ(shape(tree), "P{S=2}");
    tree.removeAt(KtStr("P.Nothing"));
    EXPECT_EQ(shape(tree), "P{S=2}");

    // Setting a value turns a block into a leaf.
    tree.setValueAt(KtStr("P"), KtStr("flat"));
    EXPECT_EQ(shape(tree), "P=flat");

    KtTagNode lists;
    // Each call adds a new last component but reuses the parents that exist, which is why there is
    // one L with two M.
    lists.appendAt(KtStr("L.M"))->value = "1";
    lists.appendAt(KtStr("L.M"))->value = "2";
    lists.appendAt(KtStr("N"));
    EXPECT_EQ(shape(lists), "L{M=1 M=2} N{}");
}

TEST(TagNode, SetNodeCopiesContent)
{
    KtTagNode source = parse("A: 1\nB {\n  C: 2\n}\n");
    KtTagNode tree;
    tree.setNodeAt(KtStr("T.U"), source);
    EXPECT_EQ(shape(tree), "T{U{A=1 B{C=2}}}");
    // A source inside the replaced subtree is copied before it goes.
    tree.setNodeAt(KtStr("T.U"), *tree.findAt(KtStr("T.U.B")));
    EXPECT_EQ(shape(tree), "T{U{C=2}}");
    KtTagNode leaf;
    leaf.value = "v";
    tree.setNodeAt(KtStr("T.U"), leaf);
    EXPECT_EQ(shape(tree), "T{U=v}");
    // An empty leaf as the source works like an empty value: U goes, and then T, which it leaves
    // empty.
    leaf.value = "";
    tree.setNodeAt(KtStr("T.U"), leaf);
    EXPECT_EQ(shape(tree), "");
}

TEST(TagNode, CopyEqualityClearAndRemoveChild)
{
    KtTagNode tree = parse("A: 1\nB {\n  C: 2\n}\n");
    KtTagNode copy(tree);
    EXPECT_TRUE(copy == tree);
    // The copy must own its children; if they were shared, this would change tree as well.
    copy.findAt(KtStr("B.C"))->value = "3";
    EXPECT_FALSE(copy == tree);
    EXPECT_EQ(tree.findAt(KtStr("B.C"))->value, "2");

    KtTagNode* b = tree.findAt(KtStr("B"));
    KtTagNode stranger;
    // removeChild sets the caller's pointer to null, but only when it has removed the node, so the
    // argument has to be a variable.
    KtTagNode* notAChild = &stranger;
    tree.removeChild(notAChild);
    EXPECT_EQ(notAChild, &stranger);
    tree.removeChild(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(shape(tree), "A=1");

    tree.tag = "root";
    tree.clear();
    EXPECT_EQ(tree.children.count(), 0);
    EXPECT_TRUE(tree.value.isNull());
    EXPECT_EQ(tree.tag, "root");
    EXPECT_EQ(tree.validTag, KtTagNode::kValidTag);
}

TEST(TagNode, ReadDropsEmptyEntriesAndWritesTheSameText)
{
    // Entries without content are dropped on reading, and a block left empty by that goes too, so
    // HOLLOW, EMPTY and NONE don't come back on writing.
    KtTagNode tree = parse("A: 1\nEMPTY:\nNONE {\n}\nB {\n  C: 2\n  HOLLOW {\n  }\n}\n");
    EXPECT_EQ(shape(tree), "A=1 B{C=2}");
    EXPECT_EQ(written(tree), "A: 1\nB {\n  C: 2\n}\n");

    std::ostringstream indented;
    // The given indent comes before every line and nesting adds two blanks to it, so C stands at 4
    // + 2 = 6.
    KtStr fourBlanks("    ");
    tree.findAt(KtStr("B"))->write(indented, &fourBlanks);
    EXPECT_EQ(indented.str(), "    B {\n      C: 2\n    }\n");
}

TEST(TagNode, ReadKeepsWhatCameBeforeAnError)
{
    gMessageList.clear();
    KtTagNode tree = parse("A: 1\nB {\n  C: 2\n  bad line\n  D: 3\n}\nE: 4\nwhat\nF: 5\n");
    // The block stops at its error; the document goes on after the block.
    EXPECT_EQ(shape(tree), "A=1 B{C=2} E=4");
    // One message is for 'bad line' and one for 'what'. D is lost with the rest of its block, and
    // F because an error at the top level ends the reading. The later message is on top.
    ASSERT_EQ(gMessageList.count(), 2);
    EXPECT_EQ(gMessageList.top()->text(), "No ':' or '{' following tag 'what'.");
    gMessageList.clear();
}

TEST(TagNode, DeepNestingIsRefused)
{
    gMessageList.clear();
    std::string text;
    // 300 levels must be refused, while NestedBlocksAreReadInMemoryLinearInTheText needs 250 to be
    // read. A change to the depth limit has to stay between the two.
    for (int i = 0; i < 300; ++i)
        text += "N {\n";
    text += "V: 1\n";
    for (int i = 0; i < 300; ++i)
        text += "}\n";
    KtTagNode tree = parse(text);
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
}

TEST(TagNode, WriteReadRoundTrip)
{
    // The values hold what the format itself uses: line breaks, leading blanks, ':', braces, '#',
    // and backslashes at the end of a line or of the value.
    const char* values[] = {
        "a\nb",
        "first\n  indented second\nthird",
        "x: y { z } # not a comment",
        "C:\\dir\\",
        "ends in \\\nnext",
    };
    KtTagNode tree;
    int i = 0;
    for (const char* v : values) {
        KtStr path;
        // V1 to V5 are not tags but the first to fifth V of G, so each round adds another leaf
        // tagged V.
        path.format("G.V%d", ++i);
        tree.setValueAt(path, KtStr(v));
    }
    std::string text = written(tree);
    // A line break is written as a backslash at the line end. The next line gets no indent,
    // because the reader would take its blanks as part of the value.
    EXPECT_NE(text.find("V: a\\\nb\n"), std::string::npos) << text;
    KtTagNode back = parse(text);
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_TRUE(back == tree) << text;
}

TEST(TagWriter, QuotedTextReadsBackExactly)
{
    std::ostringstream out;
    KtTagWriter writer(out);
    writer.writeQuoted(KtStr("Q"), "\\\"");
    EXPECT_EQ(out.str(), "Q: \"\\\\\\\"\"\n");

    const char* texts[] = {"", "plain", "\\", "\"", "a\\\"b", "\\\\\"\"", "end\\"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        std::ostringstream os;
        KtTagWriter w(os);
        w.writeQuotedText(t);
        KtStr line(os.str().c_str());
        KtStr back;
        ASSERT_TRUE(line.takeDoubleQuoted(back, gMessageList));
        EXPECT_EQ(back, t);
        // Nothing may be left over: a rest would mean that an escaped quote was taken for the
        // closing one.
        EXPECT_EQ(line, "");
    }
}

TEST(TagWriter, TypedValuesAndBlocks)
{
    std::ostringstream out;
    KtTagWriter writer(out, 1);
    writer.writeHex(KtStr("H"), 255, false);
    writer.writeHex(KtStr("H"), 255, true);
    out << 10 << '\n'; // decimal again afterwards
    writer.writeTimecode(KtStr("TC"), KtPackTimecodeParts(1, 2, 3, 4, 25), true);
    writer.writeTimecode(KtStr("TC"), KtPackTimecodeParts(1, 2, 3, 4, 25), false);
    // The writer does write an empty value, though reading the line into a tree would drop it
    // again.
    writer.writeValue(KtStr("E"), "");
    // Blank lines are left out both here and in the block below, so such text does not read back
    // exactly as it was.
    writer.writeValue(KtStr("M"), "\n\na\n\nb\n");
    writer.writeBlock(KtStr("BLK"), KtStr("one\n\ntwo\n"));
    EXPECT_EQ(out.str(),
        "  H: ff\n"
        "  H: 0xff\n"
        "10\n"
        "  TC: 01:02:03:04/25\n"
        "  TC: 01:02:03:04\n"
        "  E: \n"
        "  M: a\\\n"
        "b\n"
        "  BLK {\n"
        "    one\n"
        "    two\n"
        "  }\n");
}

TEST(TagWriter, VectorsInGeneralFormWhateverTheStreamSays)
{
    std::ostringstream out;
    // With these settings -1e-07 would come out as "-0.00". The writer has to switch to general
    // form with six digits, then restore the settings so that 1.5 prints as "1.50".
    out << std::fixed << std::setprecision(2);
    KtTagWriter writer(out);
    writer.writeVector(KtStr("P"), KtPoint(0.5f, 1234567.0f, -1e-7f));
    out << 1.5 << '\n'; // the caller's settings come back
    EXPECT_EQ(out.str(), "P: 0.5 1.23457e+06 -1e-07\n1.50\n");
}

TEST(TagWriter, PathsUnderTheDataDirectoryUseItsVariable)
{
    setenv("VANTO_DATA_DIR", "/data/dir/", 1);
    std::ostringstream out;
    KtTagWriter writer(out);
    writer.writePath(KtStr("MODEL"), KtStr("/data/dir/models/a.mdl"));
    writer.writePath(KtStr("MODEL"), KtStr("/elsewhere/a.mdl"));
    // The variable must be set while writePath runs, and is removed before the check so that later
    // tests don't see it.
    unsetenv("VANTO_DATA_DIR");
    EXPECT_EQ(out.str(), "MODEL: $VANTO_DATA_DIR/models/a.mdl\nMODEL: /elsewhere/a.mdl\n");
}

} // namespace

TEST(TagNode, DeepDottedPathsAreWalkedWithoutRecursion)
{
    // One user tag of 100,000 components overflowed the stack in findAt,
    // findOrCreateAt and the destructor.
    std::string path = "a";
    // Copying, comparing and counting have to manage this depth too, not only the methods named
    // above.
    for (int i = 1; i < 100000; ++i)
        path += ".a";
    KtStr deep(path.c_str());
    KtTagNode tree;
    tree.setValueAt(deep, KtStr("v"));
    const KtTagNode* leaf = tree.findAt(deep);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->value.c_str(), "v");
    EXPECT_EQ(tree.countAt(deep), 1);
    {
        // The inner block destroys the copy at full depth. The tree itself is emptied further
        // down, so it would not test the destructor.
        KtTagNode copy(tree);
        EXPECT_TRUE(copy == tree);
    }
    // An empty value removes the leaf and every parent it leaves empty.
    tree.setValueAt(deep, KtStr(""));
    EXPECT_EQ(tree.children.count(), 0);
}

TEST(TagNode, RemovalAlongOddPathsKeepsItsRules)
{
    // The parent is the node that the text before the last '.' names.
    struct Case {
        const char* remove;
        const char* left;
    } cases[] = {
        {"A.B", "C: 2\n"},
        {"A..B", "A {\n  B: 1\n}\nC: 2\n"},
        {".C", "A {\n  B: 1\n}\n"},
        {"A.", "A {\n  B: 1\n}\nC: 2\n"},
        {"A", "C: 2\n"},
    };
    // For "A..B" the parent text is "A.", which ends in an empty component and names nothing, so
    // the tree stays as it is. For ".C" the parent text is empty and means the root.
    for (const Case& c : cases) {
        KtTagNode tree = parse("A {\nB: 1\n}\nC: 2\n");
        tree.removeAt(c.remove);
        EXPECT_EQ(written(tree), c.left) << c.remove;
    }
}

TEST(TagNode, ChildIndexFollowsChangesMadeThroughTheList)
{
    KtTagNode tree = parse("A: 1\nB: 2\nA: 3\n");
    EXPECT_EQ(tree.countAt("A"), 2);
    KtTagNode extra;
    extra.tag = "A";
    extra.value = "4";
    // This goes past the node's own methods, so anything a node remembers about its children has
    // to notice changes made to the list directly.
    tree.children.append(extra);
    EXPECT_EQ(tree.countAt("A"), 3);
    EXPECT_STREQ(tree.findAt("A3")->value.c_str(), "4");
    // removeAt only unlinks the node and hands it over, so it has to be deleted here.
    delete static_cast<KtTagNode*>(tree.children.removeAt(0));
    EXPECT_STREQ(tree.findAt("A")->value.c_str(), "3");
    KtTagNode* b = tree.findAt("B");
    tree.removeChild(b);
    EXPECT_EQ(tree.findAt("B"), nullptr);
    EXPECT_EQ(tree.countAt("A"), 2);
    tree.children.clear();
    EXPECT_EQ(tree.findAt("A"), nullptr);
    tree.setValueAt("A2", KtStr("x"));
    EXPECT_EQ(written(tree), "A {\n}\nA: x\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves far more address space than the limit set below would allow, so
// the test is left out of such builds.
TEST(TagNode, NestedBlocksAreReadInMemoryLinearInTheText)
{
    // Each level kept its text and a stream's copy of it: 250 levels round
    // 400 KB of leaves needed 200 MB.
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += "N {\n";
    for (int i = 0; i < 20000; ++i)
        text += "LEAF: 0123456789\n";
    for (int i = 0; i < 250; ++i)
        text += "}\n";
    // The limit holds for a whole process, so a child takes it on and reports through its exit
    // status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/status");
        std::string line;
        long vmKb = 0;
        while (std::getline(status, line))
            if (line.compare(0, 7, "VmSize:") == 0)
                vmKb = std::atol(line.c_str() + 7);
        // Allows 60 MB on top of what the process already uses: kilobytes plus 60 * 1024, times
        // 1024 for bytes. The leaves alone are 20,000 * 17 = 340,000 bytes.
        limit.rlim_cur = rlim_t(vmKb + 60 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        KtTagNode tree;
        KtISStream in(text.c_str());
        tree.read(in);
        const KtTagNode* node = &tree;
        for (int i = 0; i < 250 && node; ++i)
            node = node->findAt("N");
        // _exit leaves without running the exit handlers or flushing the output buffers that the
        // child inherited from the test program.
        _exit(node && node->countAt("LEAF") == 20000 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif
