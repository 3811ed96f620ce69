// Workspaces of the main window, the data windows created in them and the
// standard layout.
#include "app/vyr_main.h"
#include "app/vyr_main_widgets.h"
#include "app/vyr_workspaces.h"
#include "settings/qtb_config.h"
#include "core/vyr_signal_if_notification.h"
#include "main_config_fixture.h"
#include "test_window_type.h"
#include "tests/common/eventually.h"

#include <QMdiSubWindow>
#include <QStackedWidget>
#include <QTest>

using vyr_test::TestWindow;
using vyr_test::TestWindowType;

namespace {

// Shows a real main window for every test of the fixture. The base fixture is set up before the
// window and torn down after it, so what it provides is there for the window's whole life. The
// tests read its text_answers and questions to play and check the dialogs.
class Workspaces : public vyr_test::MainConfigFixture
{
protected:
    void SetUp() override
    {
        MainConfigFixture::SetUp();
        window = std::make_unique<VyrMain>();
        // The unique_ptr owns the window; deletion on close would destroy it a second time.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1000, 700);
        window->show();
        // Layout and sub-window geometry are checked later, so the tests begin once the window is
        // on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), vyr_test::patience_ms));
    }
    void TearDown() override
    {
        window.reset();
        MainConfigFixture::TearDown();
    }

    QStringList tab_texts() const
    {
        QStringList texts;
        for (int i = 0; i < window->workspace_tab_bar()->count(); ++i)
            texts << window->workspace_tab_bar()->tabText(i);
        return texts;
    }

    // The cast holds because the key "TestWindow" belongs to the type below. A group gives the
    // window its stored settings, and null creates it without any. The result is null when no
    // window was made.
    TestWindow *new_test_window(QtbConfigGroup *group = nullptr)
    {
        return static_cast<TestWindow *>(window->create_data_window("TestWindow", group));
    }

    // Its type stands in the list that begins at DataWindowTypeInfo::first(), where the menu id
    // test looks up its position. Being declared before the window, it is also destroyed after it.
    TestWindowType test_type;
    std::unique_ptr<VyrMain> window;
};

TEST_F(Workspaces, NewIdsFollowTheHighestAndDefaultNamesTakeTheFirstGap)
{
    window->create_new_workspace("Three", 3);
    window->create_new_workspace("Seven", 7);
    // One above the highest id in use: with 0, 3 and 7 taken the next is 8, and the gaps at 1 and
    // 2 stay unused. The id -1 below asks for this number.
    EXPECT_EQ(window->next_workspace_id(), 8);
    window->create_new_workspace("Eight", -1);
    // Takes a tab index, not an id: the tabs are the default workspace, "Three", "Seven" and
    // "Eight", so index 3 has id 8.
    EXPECT_EQ(window->workspace_tab_bar()->workspace_id(3), 8);
    EXPECT_EQ(window->current_workspace_id(), 8);
    EXPECT_EQ(window->workspace_stack()->currentWidget(), window->current_workspace());
    EXPECT_FALSE(window->configuration_modified()); // the callers mark it

    // Names 1 and 3 are taken by hand, so the call without arguments picks 2, the first free
    // number. Unlike the calls with a name, that call marks the configuration modified itself.
    window->create_new_workspace("New Workspace 1", -1);
    window->create_new_workspace("New Workspace 3", -1);
    window->create_new_workspace();
    EXPECT_EQ(tab_texts().last(), "New Workspace 2");
    EXPECT_TRUE(window->configuration_modified());
    EXPECT_EQ(window->find_workspace_tab_by_name("new workspace 2"), -1); // names compare exactly
}

TEST_F(Workspaces, RenameRefusesTakenNamesAndIgnoresTheSameName)
{
    window->create_new_workspace("Bench", -1);
    window->create_new_workspace("Car", -1);

    text_answers = {"Car"}; // unchanged
    // The number 2 stands for "Car", behind the default workspace and "Bench". Entering the name
    // it already has must not count as a clash with itself.
    window->rename_workspace(2);
    EXPECT_FALSE(window->configuration_modified());
    EXPECT_TRUE(questions.empty());

    text_answers = {"Bench"};
    window->rename_workspace(2);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Error");
    EXPECT_EQ(questions[0].text, "Workspace name 'Bench' does already exist.");
    EXPECT_EQ(tab_texts(), (QStringList{"Default Workspace", "Bench", "Car"}));
    EXPECT_FALSE(window->configuration_modified());

    // The previous call used up the one answer, and an empty queue makes the prompt act as
    // cancelled.
    window->rename_workspace(2); // cancelled
    window->rename_workspace(9); // no such workspace: not even asked
    // An empty name is accepted like another. "Road" stays in the queue, which shows that a rename
    // asks once, and serves the double click below.
    text_answers = {"", "Road"};
    window->rename_workspace(2);
    EXPECT_EQ(tab_texts().last(), "");
    EXPECT_TRUE(window->configuration_modified());
    EXPECT_EQ(text_answers.size(), 1u);

    // A double click on the tab bar renames the current workspace.
    window->workspace_tab_bar()->setCurrentIndex(1);
    QTest::mouseDClick(window->workspace_tab_bar(), Qt::LeftButton, Qt::NoModifier,
                       window->workspace_tab_bar()->tabRect(1).center());
    EXPECT_EQ(tab_texts()[1], "Road");
}

TEST_F(Workspaces, DeletingAWorkspaceAsksItsWindowsAndARefusalDeletesNothing)
{
    window->create_new_workspace("Doomed", -1);
    // A new workspace becomes the current one, so these two windows land in "Doomed". The tab has
    // to be switched for the third to land in the default workspace.
    TestWindow *stubborn = new_test_window();
    TestWindow *willing = new_test_window();
    window->workspace_tab_bar()->setCurrentIndex(0);
    TestWindow *elsewhere = new_test_window();
    window->workspace_tab_bar()->setCurrentIndex(1);
    // Creating workspaces and windows may have marked the configuration; clearing the mark ties
    // the check below to the refused deletion.
    window->configuration().set_modified(false);

    stubborn->allow_close = false;
    window->delete_current_workspace();
    EXPECT_EQ(window->workspace_tab_bar()->count(), 2);
    EXPECT_EQ(stubborn->close_questions, 1);
    // Windows of other workspaces aren't asked.
    EXPECT_EQ(elsewhere->close_questions, 0);
    EXPECT_FALSE(window->configuration_modified());

    stubborn->allow_close = true;
    // A QPointer turns null when its object is destroyed. Checking right after the call means the
    // windows must be gone when it returns, not at a later pass of the event loop.
    QPointer<TestWindow> gone_1(stubborn), gone_2(willing);
    window->delete_current_workspace();
    EXPECT_EQ(tab_texts(), QStringList{"Default Workspace"});
    EXPECT_TRUE(gone_1.isNull());
    EXPECT_TRUE(gone_2.isNull());
    EXPECT_EQ(first_window(), elsewhere);
    EXPECT_EQ(window->current_workspace_id(), 0);
    EXPECT_EQ(window->current_workspace(), window->workspace_stack()->currentWidget());
    EXPECT_TRUE(window->configuration_modified());

    window->delete_current_workspace(); // workspace 0 stays
    EXPECT_EQ(window->workspace_tab_bar()->count(), 1);
}

TEST_F(Workspaces, CloseAllClosesEveryWindowAndWorkspaceUnlessOneRefuses)
{
    // Closing everything must also give the first workspace its default name back, so it gets a
    // different one here.
    window->workspace_tab_bar()->setTabText(0, "Renamed");
    window->create_new_workspace("A", -1);
    TestWindow *first = new_test_window();
    window->create_new_workspace("B", -1);
    // A detached window sits in no workspace's area, so closing the workspaces one by one wouldn't
    // be enough to reach it.
    new_test_window()->detach_from_workspace();

    first->allow_close = false;
    // One refusal keeps the three workspaces, though the detached window itself would have agreed.
    EXPECT_FALSE(window->close_all_windows());
    EXPECT_EQ(window->workspace_tab_bar()->count(), 3);
    EXPECT_NE(first_window(), nullptr);

    first->allow_close = true;
    EXPECT_TRUE(window->close_all_windows());
    EXPECT_EQ(first_window(), nullptr);
    EXPECT_EQ(tab_texts(), QStringList{"Default Workspace"});
    EXPECT_EQ(window->current_workspace_id(), 0);
    EXPECT_EQ(window->workspace_stack()->count(), 1);
}

TEST_F(Workspaces, AWindowGoesToItsStoredWorkspaceOrTheCurrentOneAndListensToTheMainWindow)
{
    window->create_new_workspace("Two", 2);
    window->workspace_tab_bar()->setCurrentIndex(0);
    window->configuration().set_modified(false);

    QtbConfigGroup group;
    group.write_int("workspace_id", 2);
    group.write_rect("geometry", QRect(30, 40, 300, 200));
    TestWindow *stored = new_test_window(&group);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->workspace_id(), 2);
    EXPECT_EQ(stored->sub_window()->mdiArea(), window->workspace_stack()->widget(1));
    EXPECT_EQ(stored->sub_window()->pos(), QPoint(30, 40));
    // The stored width is checked on the sub-window, the height on the data window inside it.
    EXPECT_EQ(stored->sub_window()->width(), 300);
    EXPECT_EQ(stored->height(), 200);
    EXPECT_TRUE(window->configuration_modified());

    group.write_int("workspace_id", 5); // no such workspace
    TestWindow *lost = new_test_window(&group);
    // The window takes over the id of the workspace it landed in, here 0, and doesn't keep the
    // stored 5.
    EXPECT_EQ(lost->workspace_id(), 0);
    EXPECT_EQ(lost->sub_window()->mdiArea(), window->current_workspace());

    // Detached wins over the stored workspace: the id becomes -1, the main window becomes the
    // parent, and the stored rectangle applies to the window itself.
    group.write_bool("detached", true);
    TestWindow *detached = new_test_window(&group);
    EXPECT_TRUE(detached->detached());
    EXPECT_EQ(detached->workspace_id(), -1);
    EXPECT_EQ(detached->parentWidget(), window.get());
    EXPECT_EQ(detached->pos(), QPoint(30, 40));
    EXPECT_EQ(detached->size(), QSize(300, 200));

    EXPECT_EQ(window->create_data_window("testwindow", nullptr), nullptr); // keys compare exactly

    // The main window's signals reach the windows.
    emit window->prepare_automatic_update();
    EXPECT_TRUE(stored->running());
    emit window->stop_automatic_update();
    EXPECT_FALSE(stored->running());
    // Cleared again, so that the mark seen below can come just from the window's own signal.
    window->configuration().set_modified(false);
    emit stored->configuration_changed();
    EXPECT_TRUE(window->configuration_modified());
}

TEST_F(Workspaces, SelectingAWorkspaceGivesItsWindowsTheirStoredStates)
{
    window->create_new_workspace("Two", 2);
    window->workspace_tab_bar()->setCurrentIndex(0);
    // The window remembers its stored state while its workspace is in the background, and the
    // sub-window takes it on when the tab is selected.
    QtbConfigGroup group;
    group.write_int("workspace_id", 2);
    group.write_bool("maximized", true);
    TestWindow *stored = new_test_window(&group);
    EXPECT_FALSE(stored->sub_window()->isMaximized()); // its workspace is not selected yet
    EXPECT_TRUE(stored->maximized());

    window->workspace_tab_bar()->setCurrentIndex(1);
    EXPECT_TRUE(stored->sub_window()->isMaximized());
}

TEST_F(Workspaces, TypeFlagsPlaceWindowsInTheCurrentWorkspaceAndOpenThemByDefault)
{
    // Static because the array itself is the template argument of create_test_window below, which
    // a local array without static storage can't be.
    static constexpr char key[] = "Pinned";
    DataWindowTypeInfo pinned(key, "Pinned", "Pinned Window", nullptr, 0, nullptr,
                              DataWindowTypeInfo::OpenByDefault | DataWindowTypeInfo::ActiveWorkspace |
                                  DataWindowTypeInfo::SingleInstance,
                              vyr_test::create_test_window<key>);
    window->create_new_workspace("Two", 2);
    window->workspace_tab_bar()->setCurrentIndex(0);
    QtbConfigGroup group;
    group.write_int("workspace_id", 2);
    group.write_int("index", 1);
    VyrDataWindow *made = window->create_data_window("Pinned", &group);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sub_window()->mdiArea(), window->current_workspace());
    EXPECT_EQ(made->workspace_id(), 2);                                // the stored id stays
    EXPECT_EQ(window->create_data_window("Pinned", nullptr), nullptr); // single instance

    // The type allows a single instance, so the open window must go before the default windows can
    // be opened.
    EXPECT_TRUE(window->close_all_windows());
    window->open_default_windows();
    ASSERT_NE(first_window(), nullptr);
    EXPECT_EQ(first_window()->class_key(), "Pinned");
    // One window in the list: the fixture's "TestWindow" type is registered as well but isn't
    // opened by default.
    EXPECT_EQ(first_window()->next_window(), nullptr);
}

TEST_F(Workspaces, MenuIdsCreateATypesWindowOrFocusAnOpenOne)
{
    int test_type_position = 0;
    // Types registered earlier stand before the test's own, so its position is counted and not
    // assumed. With two types ahead of it the menu id would be 3002.
    for (DataWindowTypeInfo *type = DataWindowTypeInfo::first(); type != &test_type.type; type = type->next())
        ++test_type_position;
    VyrDataWindow *made = window->create_data_window(3000 + test_type_position);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->class_key(), "TestWindow");
    new_test_window();
    EXPECT_EQ(window->create_data_window(4001), nullptr); // focuses the second window
    // None of these ids may create or answer a window. They include the numbers just below and
    // above the types' ids, and 4002, which would be a third open window when there are two. The
    // count below shows that the list didn't grow.
    for (int id : {3999, 4990, 2999, 3000 + test_type_position + 1, 4002})
        EXPECT_EQ(window->create_data_window(id), nullptr) << id;
    int count = 0;
    for (VyrDataWindow *w = first_window(); w; w = w->next_window())
        ++count;
    EXPECT_EQ(count, 2);

    // A disabled type creates nothing although its id is valid. It is enabled again so that the
    // fixture is left as it was found.
    test_type.type.set_enabled(false);
    EXPECT_EQ(window->create_data_window(3000 + test_type_position), nullptr);
    test_type.type.set_enabled(true);
}

TEST_F(Workspaces, StandardLayoutArrangesTheWindowsOfTheActiveWorkspace)
{
    TestWindow *only = new_test_window();
    window->create_new_workspace("Other", -1);
    TestWindow *other = new_test_window();
    // A position that no layout would choose; finding it unchanged shows that windows of other
    // workspaces are left alone.
    other->sub_window()->move(7, 7);
    window->workspace_tab_bar()->setCurrentIndex(0);
    window->standard_layout();
    const QSize page = window->current_workspace()->viewport()->size();
    // One window of a type of its own goes to the right half, top to bottom.
    EXPECT_EQ(only->sub_window()->geometry(), QRect(page.width() / 2, 0, page.width() / 2, page.height()));
    EXPECT_EQ(other->sub_window()->pos(), QPoint(7, 7));
}

TEST(StandardLayout, BandsByWeightTiledOrCascaded)
{
    // The frames come back in the order of the keys, not from top to bottom. In the first case
    // Trace has weight 4 and Statistics 1: 601 / 5 gives a unit of 120, Statistics takes the top
    // 120, and Trace the remaining 481.
    const struct
    {
        std::vector<QString> keys;
        QSize page;
        // A cascade shifts by 25 per window and takes that off the size: three windows in 500
        // leave 500 - 2 * 25 = 450. The minimum size wins over the page, so frames may reach past
        // its edge, as the last Trace frame does at 50 + 180 in a page 150 high. Windows are tiled
        // when the band is larger than their minimum heights together: two CanSend windows need
        // more than 2 * 150 = 300.
        std::vector<QRect> frames;
    } cases[] = {
        // The right column sums to 5 (unit 120); the last band reaches the bottom.
        {{"Trace", "Statistics"}, {1000, 601}, {{500, 120, 500, 481}, {500, 0, 500, 120}}},
        // Three trace windows in 500 x 150 cascade: 450 wide, raised to the 180 minimum.
        {{"Trace", "Trace", "Trace"}, {1000, 150}, {{500, 0, 450, 180}, {525, 25, 450, 180}, {550, 50, 450, 180}}},
        // A single scope in a band of 100 gets the minimum 150.
        {{"Scope"}, {600, 100}, {{0, 0, 300, 150}}},
        // Two send windows fit their minimum twice: tiled.
        {{"CanSend", "CanSend"}, {800, 600}, {{0, 0, 400, 300}, {0, 300, 400, 300}}},
        // Exactly their minimum twice: cascaded.
        {{"CanSend", "CanSend"}, {800, 300}, {{0, 0, 375, 275}, {25, 25, 375, 275}}},
        // The left column shares by weight; "Graphic" and "Signal" join the scope and tune bands.
        {{"Signal", "Graphic", "CanSend", ""},
         {900, 600},
         {{0, 400, 450, 200}, {0, 200, 450, 200}, {0, 0, 450, 200}, {450, 0, 450, 600}}},
        // Narrow pages keep windows at least 200 wide.
        {{"Tune"}, {300, 400}, {{0, 0, 200, 400}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(standard_layout_frames(c.keys, c.page.width(), c.page.height()), c.frames) << c.keys.size();
}

} // namespace
