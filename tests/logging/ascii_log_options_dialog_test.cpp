/*
 * Checks how an ASCII log file's options travel through its setup dialog and back. A factory
 * function registered by each test decides whether setup_dialog gets a dialog at all; plain_form
 * supplies one and records the request in two namespace-level variables. The table-driven test
 * loads options into a log, lets a timer callback operate the modal dialog while setup_dialog is
 * blocked, then compares the log and the return value with the row. A QApplication has to be
 * running for this.
 */
#include "forms/dialog_log_to_file_ascii_parameters.h"
#include "modal_dialog.h"
#include "windows/logging/ascii_log_file.h"
#include "windows/logging/ascii_parameters_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Options
{
    // Member order matters: options_of, shown_options and the table rows fill this struct by
    // position, and four adjacent bools would swap without a compile error.
    int time_format;
    bool data_hex;
    bool id_hex;
    bool abs_time;
    bool use_candb;
    bool operator==(const Options &other) const
    {
        return time_format == other.time_format && data_hex == other.data_hex && id_hex == other.id_hex &&
               abs_time == other.abs_time && use_candb == other.use_candb;
    }
};

void set_options(AsciiLogFile &log, const Options &options)
{
    log.set_time_format(options.time_format);
    log.set_data_hex(options.data_hex);
    log.set_id_hex(options.id_hex);
    log.set_abs_time(options.abs_time);
    log.set_use_candb_for_id(options.use_candb);
}

Options options_of(const AsciiLogFile &log)
{
    return {log.time_format(), log.data_hex(), log.id_hex(), log.abs_time(), log.use_candb_for_id()};
}

// What the test factory saw of each request.
bool requested_combined = true;
QWidget *requested_parent = nullptr;

DialogLogToFileAsciiParameters *plain_form(bool combined, QWidget *parent)
{
    requested_combined = combined;
    requested_parent = parent;
    // The dialog becomes a child of the given parent, which is what lets the test look for
    // leftovers among the parent's children.
    return new DialogLogToFileAsciiParameters(parent, nullptr, true);
}

// The options that the dialog's buttons show.
Options shown_options(DialogLogToFileAsciiParameters *dialog)
{
    // In each radio pair exactly one button must be checked, so reading just one of the two below
    // is enough.
    EXPECT_NE(dialog->rb_time_hhmmss_msec->isChecked(), dialog->rb_time_sec_msec->isChecked());
    EXPECT_NE(dialog->rb_data_hex->isChecked(), dialog->rb_data_dec->isChecked());
    EXPECT_NE(dialog->rb_id_hex->isChecked(), dialog->rb_id_dec->isChecked());
    EXPECT_NE(dialog->rb_abs_time->isChecked(), dialog->rb_rel_time->isChecked());
    // The 1 and 0 are compared with time_format values from the table, so they have to match
    // HoursMinutesSeconds and Seconds.
    return {dialog->rb_time_hhmmss_msec->isChecked() ? 1 : 0, dialog->rb_data_hex->isChecked(),
            dialog->rb_id_hex->isChecked(), dialog->rb_abs_time->isChecked(), dialog->cb_candb->isChecked()};
}

} // namespace

TEST(AsciiLogFileSetupDialog, WithoutTheShellsDialogNothingOpensAndNothingChanges)
{
    // The registered factory outlives a single test, so each test sets the one it needs and does
    // not depend on run order.
    set_ascii_parameters_dialog_factory(nullptr);
    AsciiLogFile log;
    const Options before = options_of(log);
    EXPECT_FALSE(log.setup_dialog(nullptr));
    EXPECT_EQ(options_of(log), before);
}

TEST(AsciiLogFileSetupDialog, ShowsTheOptionsAndTakesBackWhatTheUserAccepted)
{
    set_ascii_parameters_dialog_factory(&plain_form);
    const Options all_on{AsciiLogFile::HoursMinutesSeconds, true, true, true, true};
    const Options all_off{AsciiLogFile::Seconds, false, false, false, false};
    // Each row: the options before, the buttons the user clicks, OK or
    // Cancel, the options after and the result.
    const struct
    {
        Options before;
        std::vector<const char *> clicks;
        bool accept;
        Options after;
        // Expected return value of setup_dialog: true only if OK was pressed and some option
        // differs. With all_off, clicking rb_id_hex and cb_candb then OK gives {Seconds, false,
        // true, false, true} and true; a cancelled row keeps its options and gives false.
        bool changed;
    } cases[] = {
        {all_on, {}, true, all_on, false},
        {all_off, {}, true, all_off, false},
        {all_on, {"rb_time_sec_msec"}, true, {AsciiLogFile::Seconds, true, true, true, true}, true},
        {all_on, {"rb_data_dec"}, true, {AsciiLogFile::HoursMinutesSeconds, false, true, true, true}, true},
        {all_off, {"rb_id_hex", "cb_candb"}, true, {AsciiLogFile::Seconds, false, true, false, true}, true},
        {all_off, {"rb_id_hex"}, true, {AsciiLogFile::Seconds, false, true, false, false}, true},
        {all_off, {"cb_candb"}, true, {AsciiLogFile::Seconds, false, false, false, true}, true},
        {all_off, {"rb_abs_time"}, true, {AsciiLogFile::Seconds, false, false, true, false}, true},
        {all_off, {"rb_time_hhmmss_msec", "rb_data_hex", "rb_id_hex", "rb_abs_time", "cb_candb"}, true, all_on, true},
        // Changed there and back: no change.
        {all_on, {"cb_candb", "cb_candb"}, true, all_on, false},
        {all_on, {"rb_data_dec", "rb_id_dec"}, false, all_on, false},
    };
    for (const auto &row : cases) {
        AsciiLogFile log;
        set_options(log, row.before);
        QWidget parent;
        // Cleared for each row so that a pointer left by the previous row cannot satisfy the
        // parent check below.
        requested_parent = nullptr;
        bool shown = false;
        // Must be queued before setup_dialog, which blocks in the dialog's event loop; the
        // callback runs inside that loop and closes the dialog.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<DialogLogToFileAsciiParameters *>(QApplication::activeModalWidget());
            // A failed ASSERT leaves only this lambda, so shown stays false and the check after
            // setup_dialog fails too.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(shown_options(dialog), row.before);
            for (const char *name : row.clicks)
                vyr_test::click_in_dialog(dialog, name);
            shown = true;
            (row.accept ? dialog->pb_ok : dialog->pb_cancel)->click();
        });
        EXPECT_EQ(log.setup_dialog(&parent), row.changed);
        EXPECT_TRUE(shown);
        EXPECT_EQ(options_of(log), row.after);
        EXPECT_FALSE(requested_combined);
        EXPECT_EQ(requested_parent, &parent);
        // The dialog is gone with the run.
        EXPECT_TRUE(parent.findChildren<QDialog *>().isEmpty());
    }
}
