// A LIN description file as a CAN interface's database, as a user adds one:
// the message window names the format, the signal selection lists the
// file's frames and signals, whose records carry the units and value texts
// of the file; a file that names an undeclared node shows its error with
// file and line.
#include "../interfaces/can_test_support.h"

#include "core/candb_signal.h"
#include "core/db_signal_record.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "core/vyr_signal_list.h"
#include "test_support.h"
#include "windows/signals/vyr_signal_select.h"

#include <QFile>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QTreeWidgetItem *ldf_child_named(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

QStringList ldf_child_texts(QTreeWidgetItem *parent)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts << parent->child(i)->text(0);
    return texts;
}

class LdfDatabase : public can_test::CanFixture
{
protected:
    ~LdfDatabase() override { delete_signal_select_dialog(); }

    static std::string ldf(const char *name) { return vyr_test::testdata_dir() + "/ldf/ldfparser/tests/ldf/" + name; }
};

TEST_F(LdfDatabase, FramesAndSignalsReachTheSignalSelection)
{
    VYR_REQUIRE_TESTDATA();
    const std::string path = ldf("lin22.ldf");
    VyrCanIf *can = make("CAN", can_test::virtual_channel, "", {QString::fromStdString(path)});
    EXPECT_EQ(count_containing("Reading file '" + path + "' using format 'LDF'"), 1u);
    EXPECT_EQ(count_containing("returned"), 0u);

    QWidget window;
    VyrSignalSelect *dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    ASSERT_NE(dialog, nullptr);
    QTreeWidgetItem *network = ldf_child_named(dialog->message_tree()->topLevelItem(0), "lin22");
    ASSERT_NE(network, nullptr);
    QStringList frames = ldf_child_texts(network);
    frames.sort();
    // The event-triggered frame carries the signals of the frames it stands for.
    EXPECT_EQ(frames,
              QStringList({"CEM_Frm1", "LSM_Frm1", "LSM_Frm2", "Node_Status_Event", "RSM_Frm1", "RSM_Frm2"}));
    EXPECT_EQ(ldf_child_texts(ldf_child_named(network, "LSM_Frm2")).size(), 2);
    QTreeWidgetItem *light = ldf_child_named(ldf_child_named(network, "LSM_Frm1"), "LeftIntLightsSwitch");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->text(VyrSignalSelect::TreeMin), "101");
    EXPECT_EQ(light->text(VyrSignalSelect::TreeMax), "354");

    auto *record = dynamic_cast<DbSignalRecord *>(can->signal_list()->find("lin22.LSM_Frm1.LeftIntLightsSwitch"));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->db_signal(), nullptr);
    EXPECT_EQ(record->db_signal()->unit, "lux");
    EXPECT_STREQ(record->db_signal()->value_description(255), "error");

    dialog->resize(760, 420);
    dialog->message_tree()->expandAll();
    dialog->show();
    const QByteArray folder = qgetenv("VYR_TEST_PNG_DIR");
    dialog->grab().save(QString::fromLocal8Bit(folder.isEmpty() ? QByteArray("/tmp") : folder) +
                        "/signal_select_ldf.png");
}

TEST_F(LdfDatabase, AFileNamingAnUndeclaredNodeShowsItsErrorWithFileAndLine)
{
    VYR_REQUIRE_TESTDATA();
    const std::string path = ldf("logic_error.ldf");
    make("CAN", can_test::virtual_channel, "", {QString::fromStdString(path)});
    EXPECT_EQ(count_containing("(" + path + ":12) Publisher node 'MasterECU' not found"), 1u);
    EXPECT_EQ(count_containing("Reader for file type 'ldf' returned -1."), 1u);
}

} // namespace
