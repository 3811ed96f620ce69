#pragma once
// What the interfaces with network databases (CAN, LIN, FlexRay) share: the
// reading of their description files into one database set, the interface
// signals bound to the database signals, the change check of the files and
// the writer that puts a database signal's value into its message's send
// buffer.
#include "core/signal_number.h"
#include "core/signal_record.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CANdbCluster;
class CANdbSignal;
class CANdbMessage;
class CANdbMessageDataTable;
class QWidget;
class QtbConfigGroup;
class VyrSignalEntry;
class VyrSignalIf;

// The description files of a configuration group: "candb_file_count" files
// (1 when missing), file 0 under "candb_file" or else "candb_file_0", file n
// under "candb_file_<n>"; empty names are passed over.
QStringList read_database_file_names(QtbConfigGroup &group);
void write_database_file_names(QtbConfigGroup &group, const QStringList &files);

// The modification time of a file; invalid when it cannot be read.
QDateTime database_file_time(const QString &path);

// Reads every non-empty file into a network of a new database set (null when
// no file was named) and keeps each file's modification time. With
// fibex_urls, a "fibex://" name converts a channel of the program's loaded
// FIBEX description. 0, or -1 after reporting a failure (the other files
// are still read). A file read in part (CANdbFileIo::kReadInPart) is warned
// about and kept: it is no failure.
int read_database_files(VyrSignalIf &owner, const QStringList &files, std::vector<QDateTime> &times,
                        std::unique_ptr<CANdbCluster> &databases, bool fibex_urls);

// A new signal record bound to a database signal later (DbSignalRecord), of that name and flags.
SignalRecord *new_database_signal(const char *name, uint32_t flags);

// Unbinds the interface's database signals before a load; the names of
// those that had a definition go to `lost`.
void detach_database_signals(VyrSignalIf &owner, std::vector<std::string> &lost);
// Binds (or creates) an interface signal "<network>.<message>.<signal>" for
// every database signal, of the given direction; names that get a
// definition again leave `lost`. on_message sees every message first.
void bind_database_signals(VyrSignalIf &owner, CANdbCluster &databases, std::vector<std::string> &lost, int direction,
                           const std::function<void(CANdbMessage &)> &on_message);
// Tells the windows of the signals whose definition changed and of those that lost it.
void report_reloaded_signals(VyrSignalIf &owner, const std::vector<std::string> &lost);

// Registers (or, with false, unregisters) the entries of defined database
// signals of event mode as the observers of their database signals, which
// then hand every decoded value (the decoder's argument is the frame's
// TimeValue) to the entry's signal and listeners.
void observe_database_signals(const std::vector<VyrSignalEntry *> &entries, bool observe);

// Asks about every database file changed on disk since it was read (or
// reloads without asking, as the user prefers): Yes reloads, No keeps the
// new time, Cancel answers 1. A failed reload answers its result. "fibex://"
// names are no files and are passed over.
int check_database_files(QWidget *parent, const QStringList &files, std::vector<QDateTime> &times,
                         const std::function<int()> &reload);

// The raw value that a physical value written to the signal goes out as
// (CANdbSignal::raw_value): for a piecewise signal the raw value whose
// reading lies nearest to it; where that reading is more than one raw step
// from it, the first time (while `reported` is false) the owner warns with
// the value and the one sent: "is in none of its ranges", or, where a range
// holds it but its raw value reads back by another range, "reads back
// through another of its ranges". owner may be null (no warning).
double raw_to_send(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, double physical);

// The road of every value written to a database signal's bits (scripts,
// windows through write_database_signal): the raw number goes through the
// signal's coder (CANdbSignal::encode_number), held to the field's range
// where it lies beyond it; the write then shows the value sent, and the
// first time (while `reported` is false) the owner warns with both physical
// values (held_value_warning): the one asked as given (`physical`), else
// that of the raw number. owner may be null (no warning).
int encode_raw_value(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, uint8_t *data, int length,
                     const SignalNumber &raw, const SignalNumber *physical = nullptr);
// The same for a physical number: a signal whose physical value is its raw
// integer takes it exactly, any other its raw value (raw_to_send).
int encode_physical_value(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, uint8_t *data, int length,
                          const SignalNumber &physical);

// The shared database signal writer: a database-bound signal's value goes
// into its message's send buffer, when `buffers` has one for the message
// (else nothing is written), under `buffers_mutex` when given; a
// script-defined signal then goes through the script, with the lock released:
// its handler may send, and a send takes the same lock. -1 when the entry's
// signal is missing or not defined, else 0.
int write_database_signal(VyrSignalIf &owner, CANdbMessageDataTable *buffers, std::mutex *buffers_mutex,
                          VyrSignalEntry *entry, const SignalValue &value);
