// Notices from the meter link: a notice whose box is still open is not opened on top of itself.
#include "tests/shell/shell_fixture.h"

namespace tessun::test {
namespace {

class Notices : public ShellTest {};

TEST_F(Notices, TheSameNoticeIsDroppedWhileItsBoxIsOpen) {
    Open(1);
    boxes.Clear();
    int opened = 0;
    boxes.whileOpen = [&](int id) {
        if (id != kStringUpdateResumed || ++opened > 1) return;
        // The link posts again while the box waits for the user; the nested loop delivers it.
        for (int i = 0; i < 3; ++i) notices.PostNotice(kStringUpdateResumed, 0);
        notices.PostNotice(kStringUpdateDone, 0);
        HandleNotices();
    };
    notices.PostNotice(kStringUpdateResumed, 0);
    HandleNotices();
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringUpdateResumed, kStringUpdateDone}));

    notices.PostNotice(kStringUpdateResumed, 0);  // its box was closed: it shows again
    HandleNotices();
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringUpdateResumed, kStringUpdateDone, kStringUpdateResumed}));
}

}  // namespace
}  // namespace tessun::test
