/*
 * Tests PlaceBeside, which puts a companion window beside the dialog on the screen. It keeps clear
 * of another companion's rectangle, shrinking toward the smallest size or going past the screen
 * edge, and its result must never overlap the dialog.
 */
#include <gtest/gtest.h>

#include <QRect>

#include "console/WindowPlacement.h"

namespace {

// A 700 x 560 dialog; a companion that wants 960 x 560 and can do with 400 x 200.
const QSize kWanted(960, 560);
const QSize kSmallest(400, 200);

TEST(WindowPlacement, BesideTheDialogWhereItFitsElseSmallerElsePastTheEdgeButNeverOverIt) {
    struct Case {
        const char* what;
        QRect screen;
        QRect dialog;
        Side preferred;
        QRect clear;
        QRect placed;
    };
    // The cases show a 12 pixel gap: below a 560 high dialog is y 572, and right of a 700 wide one
    // is x 712. On a 1080 high screen, below needs 572 + 560 = 1132, which is too tall, so the
    // companion goes right. Left of a dialog at 1200,700 is x 1200 - 12 - 960 = 228, and y 700 is
    // pulled up to 1080 - 560 = 520. On 1280 x 1024 with the right side taken, below shrinks to
    // 1024 - 572 = 452 high.
    const Case cases[] = {
        {"whole, on the side preferred", {0, 0, 1920, 1200}, {0, 0, 700, 560}, Side::Below, {}, {0, 572, 960, 560}},
        {"whole, on another side", {0, 0, 1920, 1080}, {0, 0, 700, 560}, Side::Below, {}, {712, 0, 960, 560}},
        {"lined up with the dialog, kept on the screen",
         {0, 0, 1920, 1080},
         {1200, 700, 700, 300},
         Side::Left,
         {},
         {228, 520, 960, 560}},
        {"whole, on another side than the other companion's",
         {0, 0, 1920, 1200},
         {0, 0, 700, 560},
         Side::Below,
         {0, 572, 400, 200},
         {712, 0, 960, 560}},
        {"smaller, where it comes out largest",
         {0, 0, 1280, 1024},
         {0, 0, 700, 560},
         Side::Below,
         {712, 0, 400, 200},
         {0, 572, 960, 452}},
        {"no room anywhere: at its smallest past the edge, clear of the other",
         {0, 0, 800, 600},
         {0, 0, 700, 560},
         Side::Below,
         {712, 0, 400, 200},
         {0, 572, 400, 200}},
        {"no room anywhere: on the roomiest side",
         {0, 0, 800, 600},
         {0, 0, 700, 560},
         Side::Below,
         {},
         {712, 0, 400, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = PlaceBeside(c.screen, c.dialog, kWanted, kSmallest, c.preferred, c.clear);
        EXPECT_EQ(placed, c.placed);
        // Every case, even one placed past the edge, stays off the dialog.
        EXPECT_FALSE(placed.intersects(c.dialog));
    }
}

}  // namespace
