// The demo's configuration measured by the real main window on the vrbus
// daemon, which the CAN types' start-up hooks start as the program does:
// start, frames of its CAN interface read by a second handle on the bus,
// stop.
#include "app/shell/vyr_app_state.h"
#include "app/vyr_main.h"
#include "demo_fixture.h"
#include "message_window_rows.h"
#include "settings/qtb_config.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "test_paths.h"
#include "windows/replay/replay_table_button.h"
#include "windows/replay/vyr_can_replay.h"
#include "windows/scope/vyr_scope.h"
#include "windows/scope/vyr_scope_signal_item.h"
#include "windows/scope/qgraph_measured_signal.h"
#include "widgets/graph/qgraphaxis.h"
#include "windows/statistics/vyr_bus_statistic.h"
#include "windows/trace/vyr_message_view.h"
#include "windows/trace/vyr_trace.h"
#include "windows/tune/vyr_signal_view.h"
#include "windows/tune/vyr_tune.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_packet_trace.h"
#include "windows/diag/vyr_diag_window.h"
#include "windows/diag/vyr_memory_window.h"
#include "windows/diag/diag_memory_access.h"
#include "windows/diag/diag_window_items.h"
#include "windows/diag/window_diag.h"
#include "forms/window_memory_base.h"
#include "widgets/hexedit/qhexedit.h"
#include "core/memory_image.h"
#include "tests/interfaces/can_test_support.h" // runs the vrbus daemon around the program

#include "core/widgets/vyr_message_box_question.h"
#include "tests/common/eventually.h"

#include <QApplication>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <QTextStream>
#include <gtest/gtest.h>

using can_test::virtual_channel;

using DemoRun = DemoFixture;

TEST_F(DemoRun, TheDemosCanInterfaceSendsOnTheVirtualBusUntilStopped)
{
    ASSERT_EQ(window.load_configuration(&config), 0);
    auto *can = dynamic_cast<VyrCanIf *>(get_first_signal_if());
    ASSERT_NE(can, nullptr);

    // A second handle on the demo's channel, as another program would hold it.
    const int info = CANhwChannelInfoList::global().find_channel_info(virtual_channel);
    ASSERT_GE(info, 0);
    std::unique_ptr<CANhwChannel> listener = CANhwChannelInfoList::global().make_channel(info);
    ASSERT_EQ(listener->open(false), canhwSuccess);
    ASSERT_EQ(listener->set_channel_index(2), canhwSuccess);
    ASSERT_EQ(listener->set_bus_params(500000, 5, 2, 1, 1, 0), canhwSuccess);
    ASSERT_EQ(listener->buson(), canhwSuccess);

    window.start();
    ASSERT_TRUE(window.measurement_running()) << message_window_rows(window).join('\n').toStdString();
    EXPECT_TRUE(can->thread_running());
    EXPECT_NE(triggers.find("Running")->state(), 0);
    VyrTrigger *settled = triggers.find("Settled");
    ASSERT_NE(settled, nullptr);
    EXPECT_EQ(settled->state(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return message_window_rows(window).filter("Demo script started.").size() == 1; },
                                vyr_test::patience_ms));
    // The demo's diagnostics interface connects to the CCP slave that the
    // demo ECU's script plays, through CAN 1, and names it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return message_window_rows(window).filter("ECU Identification: 'VYR-DEMO-ECU'").size() == 1; },
        vyr_test::patience_ms))
        << message_window_rows(window).join('\n').toStdString();
    // Its memory reads back through the master, on the interface's thread
    // that owns it: SHORT_UP for five bytes, SET_MTA and UPLOADs for more;
    // the ECU refuses a read past its memory.
    auto *diag = dynamic_cast<VyrDiagIf *>(can->next()->next());
    ASSERT_NE(diag, nullptr);
    struct Reads
    {
        VyrDiagIf *diag;
        char five[5] = {};
        char eight[8] = {};
        std::array<int, 3> results{-99, -99, -99};
        std::promise<void> done{};
    } reads{diag};
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to = static_cast<Reads *>(self->context());
            if (CalProtocolHandler *master = to->diag->master()) {
                to->results[0] = master->upload(0x1000, 0, 5, reinterpret_cast<uint8_t *>(to->five));
                to->results[1] = master->upload(0x1004, 0, 8, reinterpret_cast<uint8_t *>(to->eight));
                uint8_t beyond[2];
                to->results[2] = master->upload(0x100F, 0, 2, beyond);
            }
            to->done.set_value();
        },
        &reads);
    diag->post_deferred_call(&call);
    const bool served = reads.done.get_future().wait_for(vyr_test::patience) == std::future_status::ready;
    diag->remove_deferred_call(&call);
    ASSERT_TRUE(served);
    EXPECT_EQ(reads.results, (std::array<int, 3>{0, 0, CalProtocolHandler::out_of_range}));
    EXPECT_EQ(std::string(reads.five, 5), "VYR-D");
    EXPECT_EQ(std::string(reads.eight, 8), "DEMO-ECU");
    // The ECU's count of answered ISO-TP requests (a ULONG: doubles) is the Diag interface's
    // polled signal Answered, and it counts up with the requests, one a second.
    SignalRecord *answered = diag->signal_list()->find("Answered");
    ASSERT_NE(answered, nullptr);
    EXPECT_TRUE(answered->has_flag(VyrDiagIf::bound_flag));
    can_test::ValueRecorder answered_values;
    ASSERT_EQ(diag->add_signal_listener(&answered_values, answered), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<SignalValue> values = answered_values.taken();
            return values.size() >= 2 && values.back().double_value > values.front().double_value;
        },
        vyr_test::patience_ms));

    for (uint8_t n = 0; n < 3; ++n) {
        VyrCanMessage frame;
        frame.id = 0x100 + n;
        frame.dlc = 1;
        frame.data[0] = n;
        ASSERT_EQ(can->channel()->write(frame), canhwSuccess);
    }
    std::vector<uint32_t> seen;
    platform::WaitHandle event;
    listener->get_event_handle(&event);
    // Among the other traffic of the bus (the script's frames, the ECU's
    // answers, the diagnostics interface's polling) until the three are in.
    QElapsedTimer reading;
    reading.start();
    while (seen.size() < 3 && reading.elapsed() < 10000) {
        VyrCanMessage received;
        if (listener->read_can_message(&received) == canhwSuccess) {
            if (received.dlc == 1 && received.id >= 0x100 && received.id <= 0x102)
                seen.push_back(received.id);
        } else
            platform::wait_any({event}, 250);
    }
    EXPECT_EQ(seen, std::vector<uint32_t>({0x100, 0x101, 0x102}));
    // The demo's trace window shows them (the echoes of what its interface sent).
    auto *trace = window.findChild<VyrTrace *>();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->view()->interface(), can);
    EXPECT_TRUE(QTest::qWaitFor([&] { return trace->view()->row_count() >= 3; }, vyr_test::patience_ms));
    // The demo's timer condition sets "Settled" a second after the start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled->state() != 0; }, vyr_test::patience_ms));
    EXPECT_NE(window.findChild<VyrBusStatistic *>(), nullptr);

    // The demo's replay window plays its drive log onto the bus.
    auto *replay = window.findChild<VyrCanReplay *>();
    ASSERT_NE(replay, nullptr);
    ASSERT_NE(replay->button(0), nullptr);
    ASSERT_TRUE(replay->button(0)->isEnabled());
    replay->button(0)->click();
    // Among the demo's other traffic (ISO-TP and J1939 transfers).
    bool replayed = false;
    QElapsedTimer waited;
    waited.start();
    while (!replayed && waited.elapsed() < 10000) {
        VyrCanMessage received;
        if (listener->read_can_message(&received) == canhwSuccess)
            replayed = received.id == 0x18fef100 && (received.flags & VyrCanMessage::Extended);
        else
            platform::wait_any({event}, 250);
    }
    EXPECT_TRUE(replayed);

    // The demo's tune window sets the script's output signal, which goes
    // out in the Setpoint frame of the demo's DBC.
    auto *tune = window.findChild<VyrTune *>();
    ASSERT_NE(tune, nullptr);
    ASSERT_EQ(tune->view()->item_count(), 1);
    tune->view()->display_list()->set_cursor(tune->view()->item(0));
    ASSERT_TRUE(tune->edit_field()->isEnabled());
    tune->edit_field()->setText("120");
    auto *commit = tune->findChild<QToolButton *>(QStringLiteral("commit_button"));
    ASSERT_TRUE(commit->isEnabled());
    commit->click();
    bool setpoint = false;
    for (int attempt = 0; attempt < 40 && !setpoint; ++attempt) {
        VyrCanMessage received;
        if (listener->read_can_message(&received) == canhwSuccess)
            setpoint = received.id == 0x300 && received.dlc == 2 && received.data[0] == 120 &&
                received.data[1] == 0;
        else
            platform::wait_any({event}, 250);
    }
    EXPECT_TRUE(setpoint);

    // The demo's scope follows the script's frame counter and its triangle wave.
    auto *scope = window.findChild<VyrScope *>();
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->item_count(), 3);
    EXPECT_STREQ(scope->item(1)->signal()->name(), "demo.Wave.Triangle");
    VyrMessageRing<ScopeSample> &wave = scope->item(1)->samples();
    EXPECT_TRUE(QTest::qWaitFor([&] { return wave.record_count() >= 3; }, vyr_test::patience_ms));
    // ... and the ECU's count of answered requests, polled by the diagnostics interface.
    EXPECT_STREQ(scope->item(2)->signal()->name(), "Answered");
    VyrMessageRing<ScopeSample> &answered_samples = scope->item(2)->samples();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered_samples.record_count() >= 3; }, vyr_test::patience_ms));
    if (!wave.is_rp_at_wp()) {
        const ScopeSample oldest = wave.read_record();
        EXPECT_GE(oldest.value, -50.0);
        EXPECT_LE(oldest.value, 50.0);
        EXPECT_EQ(std::fmod(oldest.value, 10.0), 0.0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return scope->item(0)->newest_time() > 0.0; }, vyr_test::patience_ms));

    // The demo's ECU (CAN 2) answers the script's ISO-TP request of each
    // second; the packet trace shows the request and the answer, and the
    // script's J1939 broadcast of each second.
    auto *packets = window.findChild<VyrPacketTrace *>();
    ASSERT_NE(packets, nullptr);
    EXPECT_EQ(packets->display()->source_interface(), can);
    QString lines;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            lines.clear();
            QTextStream out(&lines);
            packets->display()->write_text(out, false);
            return lines.count("Demo tester") >= 2 && lines.contains("Demo J1939");
        },
        vyr_test::patience_ms));
    // The request on 7E0h (2016) with 20 bytes, the answer on 7E8h with 40.
    const QString packet_lines = lines.simplified();
    EXPECT_TRUE(packet_lines.contains("Demo tester 2016 2024 20 00 01 02 03")) << lines.toStdString();
    EXPECT_TRUE(packet_lines.contains("Demo tester 2024 2016 40 00 01 02 03")) << lines.toStdString();
    EXPECT_TRUE(packet_lines.contains(QRegularExpression("Demo J1939 [0-9]+ [0-9]+ 20 00 01 02 03")))
        << lines.toStdString();

    window.stop();
    // The diagnostics interface ended its session before the ECU's script stopped.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return message_window_rows(window).filter(QRegularExpression("CCP: CMD_DISCONNECT .* -> Success")).size() ==
                1;
        },
        vyr_test::patience_ms))
        << message_window_rows(window).join('\n').toStdString();
    EXPECT_FALSE(window.measurement_running());
    EXPECT_FALSE(can->thread_running());
    EXPECT_EQ(can->channel(), nullptr);
    listener->close();

    // Window > Create Window > Trace: a second trace window on the CAN interface.
    window.build_window_menu();
    auto *create = window.menus().menu_window->findChild<QMenu *>(QStringLiteral("menu_create_window"));
    ASSERT_NE(create, nullptr);
    QStringList entries;
    QAction *trace_entry = nullptr;
    for (QAction *action : create->actions()) {
        entries << action->text();
        if (action->text() == "Trace")
            trace_entry = action;
    }
    EXPECT_EQ(entries, QStringList({"Statistics", "CanSend", "CanReplay", "Trace", "Scope", "Tune", "Panel", "PacketTrace",
                                    "Diag", "Memory"}));
    ASSERT_NE(trace_entry, nullptr);
    trace_entry->trigger();
    const QList<VyrTrace *> traces = window.findChildren<VyrTrace *>();
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces.last()->view()->interface(), can);
    EXPECT_TRUE(traces.last()->caption().startsWith("Trace")) << traces.last()->caption().toStdString();
    // The tool bar's button of the type makes a third.
    auto *button = window.findChild<QToolButton *>(QStringLiteral("button_create_Trace"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Trace");
    EXPECT_EQ(button->toolTip(), "<p><h3>CAN Trace Window</h3>Create a new CAN Trace Window</p>");
    button->click();
    EXPECT_EQ(window.findChildren<VyrTrace *>().size(), 3);

    // Memory, from the menu and from the tool bar: the pages of the demo's
    // diagnostics interface (its identification and its counters).
    QStringList pages;
    for (NamedMemoryPage *page = diag->memory_image()->first_page(); page; page = page->next())
        pages << QString::fromStdString(page->name());
    EXPECT_EQ(pages, QStringList({"ident", "counters"}));
    for (QAction *action : create->actions())
        if (action->text() == "Memory")
            action->trigger();
    auto *memory_button = window.findChild<QToolButton *>(QStringLiteral("button_create_MemoryWindow"));
    ASSERT_NE(memory_button, nullptr);
    memory_button->click();
    const QList<VyrMemoryWindow *> memory_windows = window.findChildren<VyrMemoryWindow *>();
    ASSERT_EQ(memory_windows.size(), 2);
    for (VyrMemoryWindow *memory : memory_windows) {
        EXPECT_EQ(memory->source(), diag);
        QStringList listed;
        for (int i = 0; i < memory->form()->cb_mem_page->count(); ++i)
            listed << memory->form()->cb_mem_page->itemText(i);
        EXPECT_EQ(listed, pages);
        EXPECT_NE(memory->form()->he_mem_buffer->page(), nullptr);
    }
}

namespace {

// The demo's files copied into a folder of the test's own.
QString copy_demo(const QTemporaryDir &dir)
{
    const QDir demo(vyr_test::source_dir() + "/demo");
    for (const QString &name : demo.entryList(QDir::Files))
        EXPECT_TRUE(QFile::copy(demo.filePath(name), dir.filePath(name))) << name.toStdString();
    return dir.filePath("demo.vyr");
}

QByteArray contents(const QString &file_name)
{
    QFile file(file_name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the window manager does when the user closes the window: a close
// event delivered to the window of the platform, not a call of close().
void close_as_the_window_manager(QWidget &window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(window.windowHandle(), &event);
}

} // namespace

// Traffic fills the trace until it scrolls: nothing the file keeps changed,
// so nothing asks. A column the user widens is a change; closing through
// the window manager then asks the File menu's question, and Enter answers
// its default, Cancel.
// The ECU answers one request a second, so Answered counts to about 60 in
// the demo's first minute; the scope draws it on its own axis, on which
// those steps must rise visibly rather than lie flat along the bottom.
TEST_F(DemoRun, TheScopesAxisForAnsweredFitsTheDemosFirstMinute)
{
    ASSERT_EQ(window.load_configuration(&config), 0);
    auto *scope = window.findChild<VyrScope *>();
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->item_count(), 3);
    ASSERT_STREQ(scope->item(2)->signal()->name(), "Answered");
    QGraphMeasuredSignal *answered = scope->item(2)->curve();
    ASSERT_NE(answered, nullptr);
    ASSERT_NE(answered->y_axis(), nullptr);
    EXPECT_EQ(answered->y_axis(), answered->own_y_axis());
    const double minimum = answered->y_axis()->minimum();
    const double maximum = answered->y_axis()->maximum();
    const double first_minute = 60.0;
    EXPECT_LE(minimum, 0.0);
    EXPECT_GE(maximum, first_minute);
    // The first minute's count takes at least a quarter of the axis.
    EXPECT_GE(first_minute / (maximum - minimum), 0.25) << minimum << ".." << maximum;
}

TEST(DemoMeasurement, TrafficChangesNoConfigurationAndTheWindowManagersCloseAsksAsExitDoes)
{
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    add_running_trigger(&triggers);
    const QString previous_directory = QDir::currentPath();
    QTemporaryDir dir;
    const QString file = copy_demo(dir);
    const QByteArray saved = contents(file);
    set_vyr_question_function(vyr_message_box_question);
    {
        VyrMain window;
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        auto *config = new QtbConfig(file);
        config->read();
        replace_configuration(config);
        ASSERT_EQ(window.load_configuration(config), 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vyr_test::patience_ms));
        auto *can = dynamic_cast<VyrCanIf *>(get_first_signal_if());
        auto *trace = window.findChild<VyrTrace *>();
        ASSERT_NE(can, nullptr);
        ASSERT_NE(trace, nullptr);

        window.start();
        ASSERT_TRUE(window.measurement_running()) << message_window_rows(window).join('\n').toStdString();
        for (uint32_t n = 0; n < 80; ++n) {
            VyrCanMessage frame;
            frame.id = 0x200 + n;
            frame.dlc = 2;
            ASSERT_EQ(can->channel()->write(frame), canhwSuccess);
        }
        QScrollBar *rows = trace->view()->verticalScrollBar();
        EXPECT_TRUE(QTest::qWaitFor([&] { return trace->view()->row_count() >= 80 && rows->maximum() > 0; },
                                    vyr_test::patience_ms));
        QTest::qWait(300); // the trace's updates and the columns' fitting
        EXPECT_FALSE(window.configuration_modified());

        // The user widens a column.
        QHeaderView *header = trace->view()->header();
        header->resizeSection(VyrMessageView::Data, header->sectionSize(VyrMessageView::Data) + 40);
        EXPECT_TRUE(window.configuration_modified());

        QString asked;
        QString default_button;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->text();
            default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        });
        close_as_the_window_manager(window);
        EXPECT_EQ(asked, "Configuration has changed!\nDo you want to save ?");
        EXPECT_EQ(default_button, "Cancel");
        EXPECT_TRUE(window.isVisible());          // Cancel: the program goes on
        EXPECT_FALSE(window.measurement_running()); // stopped before the question, as Exit finds it
        EXPECT_EQ(contents(file), saved);

        // "No" lets it close without saving.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "No")
                    button->click();
        });
        close_as_the_window_manager(window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(contents(file), saved);
    }
    set_vyr_question_function(nullptr);
    replace_configuration(nullptr);
    QDir::setCurrent(previous_directory);
    VyrTriggerList::set_instance(nullptr);
}

// The diagnostics window opened while the demo measures, from the tool bar:
// it joins the measurement (its upload buttons follow it) and shows the
// polled value of Answered, a ULONG counter, as its raw bytes give it.
TEST_F(DemoRun, TheDiagnosticsWindowOpenedDuringTheMeasurementJoinsIt)
{
    // The program's own memory access, as its start-up installs it.
    install_diag_if_memory_access();
    struct Uninstall
    {
        ~Uninstall() { set_diag_memory_access(nullptr); }
    } uninstall;
    ASSERT_EQ(window.load_configuration(&config), 0);
    window.start();
    ASSERT_TRUE(window.measurement_running()) << message_window_rows(window).join('\n').toStdString();
    auto *button = window.findChild<QToolButton *>(QStringLiteral("button_create_DiagWindow"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    const QList<VyrDiagWindow *> opened = window.findChildren<VyrDiagWindow *>();
    ASSERT_EQ(opened.size(), 1);
    VyrDiagWindow &diag_window = *opened.first();
    EXPECT_TRUE(diag_window.running());
    WindowDiag *form = diag_window.form();

    QTreeWidgetItem *page = form->lv_upload_pages->topLevelItem(0);
    ASSERT_NE(page, nullptr);
    page->setCheckState(0, Qt::Checked);
    form->lv_upload_pages->setCurrentItem(page);
    diag_window.state_changed();
    EXPECT_TRUE(form->pb_start_upload->isEnabled());
    EXPECT_TRUE(form->pb_change_upload_filename->isEnabled());
    for (QWidget *unsent : std::initializer_list<QWidget *>{form->pb_execute_service, form->pb_read_dtcs,
                                                           form->pb_clear_dtcs, form->le_request_data}) {
        EXPECT_FALSE(unsent->isEnabled()) << unsent->objectName().toStdString();
        EXPECT_FALSE(unsent->toolTip().isEmpty()) << unsent->objectName().toStdString();
    }

    auto *diag = dynamic_cast<VyrDiagIf *>(get_first_signal_if()->next()->next());
    ASSERT_NE(diag, nullptr);
    diag_window.insert_signal(QString::fromStdString(diag->make_id()), QStringLiteral("Answered"));
    DiagValueItem *row = diag_window.value_item(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(VyrDiagWindow::ValueSize), QString("4 Byte    "));
    // Value and raw bytes of one poll: the counter least significant byte first.
    const auto raw_number = [row] {
        const QStringList bytes = row->text(VyrDiagWindow::ValueRaw).split(' ', Qt::SkipEmptyParts);
        qint64 number = 0;
        for (int i = bytes.size() - 1; i >= 0; --i)
            number = number << 8 | bytes[i].toInt(nullptr, 16);
        return bytes.size() == 4 ? number : -1;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString value = row->text(VyrDiagWindow::ValueValue);
            return !value.isEmpty() && value.toLongLong() > 0 && value.toLongLong() == raw_number();
        },
        vyr_test::patience_ms))
        << row->text(VyrDiagWindow::ValueValue).toStdString() << " / "
        << row->text(VyrDiagWindow::ValueRaw).toStdString();

    // The demo starts clean, and a poll writes no line of its own to the
    // message window: the session's set-up is there, its polls are not.
    const QStringList rows = message_window_rows(window);
    EXPECT_TRUE(rows.filter("Warning").isEmpty()) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.filter("CCP: CMD_CONNECT").size() == 1) << rows.join('\n').toStdString();
    const int session_lines = rows.filter("CCP: ").size();
    const qint64 polled = row->text(VyrDiagWindow::ValueValue).toLongLong();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->text(VyrDiagWindow::ValueValue).toLongLong() > polled; },
                                vyr_test::patience_ms));
    EXPECT_EQ(message_window_rows(window).filter("CCP: ").size(), session_lines)
        << message_window_rows(window).join('\n').toStdString();
    window.stop();
}
