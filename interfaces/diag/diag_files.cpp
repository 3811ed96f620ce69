// The description and symbol files of the diagnostics interface: reading
// them, the working set they give, and the reload check at measurement start.
#include "core/description_kinds.h"
#include "core/path_util.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_question.h"
#include "description/a2l/asap2_importer.h"
#include "description/odx/odx_importer.h"
#include "description/symbols/ieee695_reader.h"
#include "description/symbols/map_file_reader.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/diag/vyr_diag_if.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One check at file scope serves all instances of the interface. While it is empty, ask_reload()
// puts its question to the user.
std::function<bool()> s_automation_check;

// False for an empty name and for a directory as well, so the callers can report a file that
// cannot be opened apart from one that fails while it is read.
bool readable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// A relative name, taken against the old directory, stored for the new one:
// relative inside it, absolute outside it.
void rebase_relative(QString &path, const QString &old_dir, const QString &new_dir)
{
    // An absolute name means the same file from either directory and an empty one means no file,
    // so both stay as they are.
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return;
    // With old_dir /p/a and new_dir /p, "ecu.a2l" becomes /p/a/ecu.a2l and is stored as
    // "a/ecu.a2l".
    path = stored_path(QDir(old_dir).absoluteFilePath(path), new_dir);
}

} // namespace

void VyrDiagIf::set_automation_check(std::function<bool()> check)
{
    s_automation_check = std::move(check);
}

// Gives the index of the chosen button. When the automation check says yes, no dialog opens and
// the answer is 0, so callers must put the button for reloading first in the list.
int VyrDiagIf::ask_reload(QWidget *parent, const QString &question, const QStringList &buttons)
{
    // The first test is needed because calling an empty std::function throws.
    if (s_automation_check && s_automation_check())
        return 0;
    return vyr_ask_question(parent, QStringLiteral("Warning"), question, buttons);
}

// Replaces the whole working set: the files are all read into one new workspace, then a layer is
// selected and the signals and shadow pages are set up from it. Returns 0 or the result of the
// importer that failed, which ends the reading.
int VyrDiagIf::read_description_files()
{
    // Signal descriptions refer to objects of the old working set, so they are detached before the
    // assignment below destroys it.
    detach_signals();
    m_descriptions_loaded = false;
    m_working_set = std::make_unique<DiagWorkingSet>(&m_log_sink);
    int result = 0;
    for (DescriptionFile &file : m_description_files) {
        // A file that cannot be opened is reported and skipped without touching result; the other
        // files can still give a loaded description.
        if (!readable(file.name)) {
            message(diag_detail::local_text(QStringLiteral("Unable to open description file '%1'").arg(file.name)));
            continue;
        }
        // Taken before the read, so that a change made while the file is being read counts as
        // newer at the next check.
        file.modified = QFileInfo(file.name).lastModified();
        result = read_description_file(*m_working_set, file.name);
        if (result != 0) {
            error(diag_detail::local_text(QStringLiteral("Description file read error (%1)").arg(result)));
            break;
        }
    }
    // Runs once after the loop, when the contents of the files are together in the workspace, so a
    // reference may lead from one file into another.
    m_working_set->workspace()->resolve_references();
    m_descriptions_loaded = result == 0;
    // A file that failed to read leaves what was read of it, but no layer
    // and no bound signal: a measurement does not start on a half-read
    // description.
    if (!m_descriptions_loaded)
        return result;
    // The carrier, where it exists already, names the transport the module's protocol is to run on.
    int transport_type = 0;
    const std::string carrier = diag_detail::local_text(m_channel_name);
    // Compares ids rather than names of interfaces. A carrier that is not found, or is neither
    // "CAN" nor "Udp", leaves 0, and select_default() gets no transport to go by.
    for (VyrSignalIf *candidate = get_first_signal_if(); candidate; candidate = candidate->next())
        if (candidate->make_id() == carrier)
            transport_type = candidate->type_name() == std::string("CAN") ? DiagWorkingSet::transport_can
                : candidate->type_name() == std::string("Udp")            ? DiagWorkingSet::transport_udp
                                                                          : 0;
    m_working_set->select_default(transport_type);
    const DescriptionLayer *layer = m_working_set->layer();
    // With a single candidate there was no choice to report; with several, the user is told which
    // one was taken.
    if (layer && m_working_set->selectable_count() > 1) {
        const DescriptionProtocol *protocol = m_working_set->protocol();
        message(diag_detail::local_text(
            QStringLiteral("Using %1 '%2', one of %3 in the description files: %4")
                .arg(layer->data_word(0) == asap2_module_layer ? QStringLiteral("module") : QStringLiteral("layer"),
                     QString::fromLatin1(layer->name().c_str()))
                .arg(m_working_set->selectable_count())
                .arg(protocol ? QStringLiteral("it describes %1")
                                    .arg(QLatin1String(description_protocol_type_text(protocol->data_word(0))))
                              : QStringLiteral("none describes CCP or XCP"))));
    }
    sync_signals();
    // Walks the memory segments of the selected layer, so it has to come after select_default().
    rebuild_shadow_pages();
    return result;
}

// Picks the importer by the file's suffix and lets it add to the given working set. A suffix
// without an importer gives a message and 0, so the caller goes on with the next file; otherwise
// the importer's own result is returned.
int VyrDiagIf::read_description_file(DiagWorkingSet &working_set, const QString &file_name)
{
    // QFileInfo::suffix() is the part after the last dot: "Engine.ODX-D" gives "odx-d", which the
    // "odx-" prefix test takes.
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    // Declared before the importer, so the pointer handed to it stays valid for as long as the
    // importer exists.
    const QByteArray name = file_name.toLocal8Bit();
    std::unique_ptr<DescriptionImporter> importer;
    if (suffix == QLatin1String("a2l"))
        importer = std::make_unique<Asap2Importer>(name.constData());
    else if (suffix == QLatin1String("odx") || suffix.startsWith(QLatin1String("odx-")))
        importer = std::make_unique<OdxImporter>(name.constData()); // .odx-d, .odx-c, .odx-cs, .odx-f too
    if (!importer) {
        // Said, so that a name no importer takes does not pass for a file that was read.
        if (suffix == QLatin1String("pdx"))
            message(diag_detail::local_text(
                QStringLiteral("Description file '%1' is a PDX container, which is not read: give the ODX files it "
                               "holds")
                    .arg(file_name)));
        else
            message(diag_detail::local_text(
                QStringLiteral("Description file '%1' is of no type that is read (.a2l, .odx, .odx-d, ...)")
                    .arg(file_name)));
        return 0;
    }
    // Set before read(), so that what the importer reports while reading reaches the log.
    importer->set_sink(&m_log_sink);
    message(diag_detail::local_text(QStringLiteral("Reading file '%1'.").arg(file_name)));
    return importer->read(working_set.workspace());
}

// Fills m_symbols from the file and then moves the addresses of the bound signals. The loaded flag
// is cleared first and set last, so each early return leaves it false, and
// check_script_file_modified() then reads the file again without asking.
int VyrDiagIf::read_symbol_file()
{
    m_symbols_loaded = false;
    m_symbols.clear();
    if (!readable(m_symbol_file)) {
        message(diag_detail::local_text(QStringLiteral("Unable to open symbol file '%1'.").arg(m_symbol_file)));
        return -1;
    }
    m_symbol_file_time = QFileInfo(m_symbol_file).lastModified();
    const QByteArray name = m_symbol_file.toLocal8Bit();
    if (m_symbol_file.toLower().endsWith(QLatin1String(".695"))) {
        Ieee695Reader reader(name.constData());
        if (const int result = reader.read()) {
            error(diag_detail::local_text(QStringLiteral("IEEE file read error (%1)").arg(result)));
            return result;
        }
        // Of several symbols with the same name the first is kept, since a name already found is
        // not added again; symbols without a name are left out.
        for (const Ieee695Symbol &symbol : reader.i_variables())
            if (!symbol.name.empty() && !m_symbols.find(symbol.name))
                m_symbols.add(symbol.name, symbol.value);
    } else if (m_symbol_file.toLower().endsWith(QLatin1String(".map"))) {
        MapFileReader reader(name.constData());
        if (const int result = reader.read()) {
            error(diag_detail::local_text(QStringLiteral("Symbol file read error (%1)").arg(result)));
            return result;
        }
        for (const MapSymbol *symbol = reader.first_symbol(); symbol; symbol = reader.next_symbol())
            if (symbol->name[0] && !m_symbols.find(symbol->name))
                m_symbols.add(symbol->name, symbol->address);
    } else {
        // Said, so that a file no reader takes does not pass for symbols
        // that were read; once per file, which is tried again at each start.
        if (m_unknown_symbol_file != m_symbol_file)
            error(diag_detail::local_text(QStringLiteral("Unknown symbol file type '%1'.").arg(m_symbol_file)));
        // Remembers the name rather than a flag, so that choosing another file of unknown type is
        // reported again.
        m_unknown_symbol_file = m_symbol_file;
        return -1;
    }
    // The list itself keeps the position for next(), so nothing called in this loop may start
    // another walk over it.
    VyrSignalList *records = signal_list();
    for (SignalRecord *signal = records->first(); signal; signal = records->next())
        if (signal->has_flag(diag_signal_flag) && signal->has_flag(bound_flag))
            update_address_from_symbols(signal);
    m_symbols_loaded = true;
    return 0;
}

// Writes the new address into the description object, not into the signal. Signals that share an
// object therefore get one update and one message: for the second one the addresses are already
// equal.
void VyrDiagIf::update_address_from_symbols(const SignalRecord *signal)
{
    DescriptionObject *object = diag_entity::object(signal->description());
    const DescriptionValue *address =
        object ? diag_detail::number_value_at(object, DescriptionObject::address_word) : nullptr;
    const char *link = object ? object->data_text(DescriptionObject::symbol_link_word).c_str() : nullptr;
    // Without an address or a symbol link there is nothing to replace or to look up, and the
    // description's address stays.
    if (!address || !link || !*link)
        return;
    const VyrNamedValue *symbol = m_symbols.find(link);
    if (!symbol)
        return;
    // The symbol is the record's: its value lies as far behind it as behind
    // the address the description gives.
    const DescriptionValue *offset = diag_detail::number_value_at(object, DescriptionObject::value_offset_word);
    // A symbol at 0x40001000 with a value offset of 4 gives 0x40001004; without an offset the
    // symbol's value is the address.
    const uint32_t new_address = symbol->value + (offset ? uint32_t(offset->to_int()) : 0);
    // Values are held as signed 32-bit integers. The cast brings addresses from 0x80000000 up back
    // to their unsigned form before they are compared and shown.
    const uint32_t old_address = uint32_t(address->to_int());
    if (new_address == old_address)
        return;
    // Eight digits padded with zeros: 0x1A2 is shown as 000001a2.
    auto hex = [](uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); };
    message(
        diag_detail::local_text(QStringLiteral("Updating address of signal '%1': Old address=%2, New address=%3.")
                                    .arg(QString::fromLatin1(signal->name()), hex(old_address), hex(new_address))));
    object->set_data_ref(DescriptionObject::address_word, new DescriptionValue(int32_t(new_address)));
}

// Asks about files that are newer than what was read. Returns 1 when the user cancels, the
// importer's result when a reload fails, -1 when a symbol file is set but not loaded, and
// otherwise what the base class finds for the script.
int VyrDiagIf::check_script_file_modified(QWidget *parent)
{
    if (m_description_files.empty())
        warning("Description files should be assigned to DiagIf module");
    for (DescriptionFile &file : m_description_files) {
        const QDateTime modified = QFileInfo(file.name).lastModified();
        // An invalid stored time means the file has not been opened by a read yet, so there is
        // nothing to compare. Equal or older times do not ask.
        if (file.name.isEmpty() || !file.modified.isValid() || !(file.modified < modified))
            continue;
        const int answer = ask_reload(
            parent,
            QObject::tr("Description file '%1' has been altered on disk.\nDo you want to reload ?").arg(file.name),
            {QObject::tr("Yes"), QObject::tr("No"), QObject::tr("Cancel")});
        // "No" keeps the loaded contents but takes over the new time, so the same change is not
        // asked about at the next start.
        if (answer == 1) {
            file.modified = modified;
            continue;
        }
        if (answer == 0) {
            if (const int result = read_description_files())
                return result;
            // The reload read the whole list and renewed the times, so the remaining files need no
            // question of their own.
            break;
        }
        // Reached for "Cancel" and any other answer that is neither 0 nor 1.
        return 1;
    }
    if (!m_symbol_file.isEmpty()) {
        // Symbols that are not loaded leave nothing to choose between, so the file is read without
        // a question.
        if (!m_symbols_loaded || !m_symbol_file_time.isValid()) {
            read_symbol_file();
        } else {
            const QDateTime modified = QFileInfo(m_symbol_file).lastModified();
            if (m_symbol_file_time < modified) {
                const int answer = ask_reload(
                    parent, "Symbol file '" + m_symbol_file + "' has been altered on disk.\nDo you want to reload ?",
                    {QStringLiteral("YES"), QStringLiteral("No"), QStringLiteral("Cancel")});
                if (answer == 0)
                    read_symbol_file();
                else if (answer == 1)
                    m_symbol_file_time = modified;
                else
                    return 1;
            }
        }
        // Covers both reads above, whose return values are not looked at: the flag alone tells
        // whether symbols are there.
        if (!m_symbols_loaded)
            return -1;
    }
    return VyrSignalIf::check_script_file_modified(parent);
}

// Changes the stored names only; nothing is read again, and the modification times stay valid
// because the names still lead to the same files.
void VyrDiagIf::rebase_script_file_path(const QString &old_dir, const QString &new_dir)
{
    // The base would take an empty script name for a relative one, since
    // this interface has files whenever it has description files.
    if (!script_file().isEmpty())
        VyrSignalIf::rebase_script_file_path(old_dir, new_dir);
    rebase_relative(m_symbol_file, old_dir, new_dir);
    for (DescriptionFile &file : m_description_files)
        rebase_relative(file.name, old_dir, new_dir);
}
