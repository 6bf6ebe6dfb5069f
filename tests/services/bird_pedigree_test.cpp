/*
 * Checks that a parent link is refused when it would close a loop in the pedigree and accepted
 * when it would not. A line of grandfather, father and chick is built through updates, then a
 * table of looping links is tried and each refusal compared with one sentence. The stored links
 * are read back at the end, because a refused update must leave them alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/domain_error.h"
#include "services/bird_service.h"
#include "support/birdsvc_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// Turns the outcome into text so accepted and refused calls compare alike; an exception of another
// type escapes and fails the test.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const DomainError& e) {
        return e.what();
    }
    return "(accepted)";
}

// A bird cannot be its own parent, nor the child of one of its descendants: the
// pedigree would loop. The refusal leaves the stored link as it was.
TEST(BirdPedigree, ParentLinkThatWouldLoopIsRefused) {
    birdsvc::World w;
    const Bird grandfather = w.add_bird("GF-1", "M");
    const Bird father = w.add_bird("F-1", "M");
    const Bird chick = w.add_bird("C-1", "M");
    const Bird mother = w.add_bird("M-1", "F");

    BirdData link = BirdData::from_bird(father);
    link.father_bird_id = grandfather.id;
    w.birds.update_bird(*father.id, link);
    link = BirdData::from_bird(chick);
    link.father_bird_id = father.id;
    link.mother_bird_id = mother.id;
    w.birds.update_bird(*chick.id, link);

    const std::string loop = "Uma ave não pode ser pai ou mãe de si própria nem de um antepassado seu.";
    struct Case {
        const char* what;
        std::int64_t bird;
        std::int64_t father;
        std::int64_t mother;
    };
    const Case cases[] = {
        {"own father", *father.id, *father.id, 0},
        {"own mother", *mother.id, 0, *mother.id},
        {"child as father", *father.id, *chick.id, 0},
        {"grandchild as father", *grandfather.id, *chick.id, 0},
        {"child as mother", *mother.id, 0, *chick.id},
    };
    for (const Case& c : cases) {
        BirdData d = BirdData::from_bird(*w.birds.get_bird(c.bird));
        // Zero means that this side is not given.
        if (c.father) d.father_bird_id = c.father;
        if (c.mother) d.mother_bird_id = c.mother;
        EXPECT_EQ(refusal([&] { w.birds.update_bird(c.bird, d); }), loop) << c.what;
    }
    const auto kept = w.birds.get_parents(*father.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->integer("father_bird_id"), grandfather.id);
    EXPECT_FALSE(w.birds.get_parents(*mother.id));

    // A sibling or an unrelated bird stays an acceptable parent.
    BirdData fine = BirdData::from_bird(mother);
    // The chick then has the grandfather on both sides, but no bird is its own ancestor, so this
    // is no loop.
    fine.father_bird_id = grandfather.id;
    EXPECT_EQ(refusal([&] { w.birds.update_bird(*mother.id, fine); }), "(accepted)");
}

}  // namespace
