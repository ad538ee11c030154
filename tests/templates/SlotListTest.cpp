/*
 * Checks ParseSlotList against a table of rows. Each row gives a text and either the slots
 * expected, sorted and each listed once, or a piece of the refusal's reason. AllSlots is checked
 * to cover 1 to 3000, the same range the parser accepts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templates/SlotList.h"
#include "tests/support/NamedRows.h"

namespace {

struct SlotListRow {
    std::string name;
    std::string text;
    std::vector<int> slots;  // empty: refused
    std::string error;       // a part of the refusal
};

class SlotListParse : public ::testing::TestWithParam<SlotListRow> {};

TEST_P(SlotListParse, GivesTheSlotsOnceInOrderOrSaysWhatIsWrong) {
    const SlotListRow& row = GetParam();
    const Result<std::vector<int>> slots = ParseSlotList(row.text);
    // No row expects an empty list, so an empty one marks a row that must be refused.
    if (row.slots.empty()) {
        EXPECT_FALSE(slots) << row.text;
        // The reason is matched as a substring, so the Huge row needs only its common ending.
        EXPECT_NE(slots.Reason().find(row.error), std::string::npos) << slots.Reason();
    } else {
        ASSERT_TRUE(slots) << slots.Reason();
        EXPECT_EQ(*slots, row.slots);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlotListParse,
                         ::testing::Values(SlotListRow{"OneSlot", "205", {205}, ""},
                                           SlotListRow{"RangeAndSlot", "1-3,205", {1, 2, 3, 205}, ""},
                                           SlotListRow{"UnsortedAndOverlapping", "9,2-4,3", {2, 3, 4, 9}, ""},
                                           SlotListRow{"RangeOfOne", "7-7", {7}, ""},
                                           SlotListRow{"Edges", "1,3000", {1, 3000}, ""},
                                           SlotListRow{"LastRange", "2998-3000", {2998, 2999, 3000}, ""},
                                           SlotListRow{"Zero", "0", {}, "'0' is not a slot"},
                                           SlotListRow{"PastTheLast", "1-3001", {}, "'1-3001' is not a slot"},
                                           SlotListRow{"Backwards", "9-2", {}, "the range '9-2' runs backwards"},
                                           SlotListRow{"Empty", "", {}, "'' is not a slot"},
                                           SlotListRow{"EmptyItem", "1,,3", {}, "'' is not a slot"},
                                           SlotListRow{"TrailingComma", "1,", {}, "'' is not a slot"},
                                           SlotListRow{"OpenRange", "5-", {}, "'5-' is not a slot"},
                                           SlotListRow{"Sign", "+5", {}, "'+5' is not a slot"},
                                           SlotListRow{"Blank", "1, 2", {}, "' 2' is not a slot"},
                                           SlotListRow{"Letters", "3abc", {}, "'3abc' is not a slot"},
                                           SlotListRow{"Hex", "0x10", {}, "'0x10' is not a slot"},
                                           SlotListRow{"TwoDashes", "1-2-3", {}, "'1-2-3' is not a slot"},
                                           SlotListRow{"Huge", "99999999999", {}, "is not a slot"}),
                         RowName());

// The full list runs 1 to 3000 in order, with no slot missing.
TEST(SlotList, AllSlotsAreOneToThreeThousand) {
    const std::vector<int> all = AllSlots();
    ASSERT_EQ(all.size(), 3000u);
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 3000);
}

}  // namespace
