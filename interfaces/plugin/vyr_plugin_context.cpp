/*
 * Loads a plug-in's shared object and connects the two sides: it looks up the exported entry
 * points, gives the plug-in its context and then hands over the table of numbered C callbacks. A
 * callback finds its way back through the context it receives: most go on to the owning VyrDllIf,
 * the environment variable calls mostly to the program's variable list, and the property calls to
 * the list held in the context itself. Construction ends before vyrOnOpen, which runs in open();
 * close() has to be called before the destructor unloads the library. Around both calls the
 * context's state word tells the plug-in which phase it is in.
 */
#include "interfaces/plugin/vyr_plugin_context.h"

#include "core/env_var_record.h"
#include "core/vyr_env_var_list.h"
#include "interfaces/plugin/vyr_dll_if.h"
#include "interfaces/plugin/vyr_plugin_host.h"
#include "settings/debug_trace.h"

#include <QLibrary>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

// A plug-in reads the state as the context's first word (vyr_plugin_state).
// The context is not standard-layout for every compiler: libstdc++'s
// unique_ptr keeps its deleter as an empty [[no_unique_address]] member in
// another base class than the pointer, which clang counts as a member and g++
// does not. offsetof on such a class is conditionally-supported; g++ and
// clang support it for a class without virtual bases and warn only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(VyrPluginContext, state) == 0, "the state is the context's first word");
#pragma GCC diagnostic pop

namespace {

// Copies at most size-1 bytes of the text and a terminating zero.
int copy_text(const std::string &text, char *buffer, int size)
{
    // Must come before the subtraction: with size 0, size - 1 would turn into a huge size_t and
    // the whole text would be copied.
    if (!buffer || size <= 0)
        return -1;
    // Cutting the text is no failure. With size 4, "hello" becomes "hel" plus the zero; with size
    // 1 only the zero is written. The limit counts bytes, so a multi-byte character can be cut in
    // the middle.
    const size_t length = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return 0;
}

// Reads plug-in text in the local 8-bit encoding and turns null into a null QString, so optional
// texts such as units and tool tips may be left out. Property names pass through here both when
// defined and when looked up, which keeps the two spellings equal.
QString text_of(const char *text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

// Null stands for a missing context as well as for a context without an owner; the callbacks that
// need the interface answer -1 for both.
VyrDllIf *interface_of(VyrPluginContext *context)
{
    return context ? context->owner : nullptr;
}

// The list is shared by the program, so an id need not come from this plug-in's own envvar_define.
// The interface is only required to exist and does not narrow the search.
EnvVarRecord *env_var(VyrPluginContext *context, int id)
{
    VyrEnvVarList *variables = VyrEnvVarList::instance();
    return interface_of(context) && variables ? variables->find_by_id(id) : nullptr;
}

// --- 0-4: message window and timers ---------------------------------------------------------

int write_message(VyrPluginContext *context, const char *text)
{
    VyrDllIf *dll = interface_of(context);
    if (!dll || !text)
        return -1;
    dll->message_no_newline(text);
    return 0;
}

// The user context is passed on untouched; it is the argument the plug-in's function gets back at
// expiry.
int timer_create(VyrPluginContext *context, VyrTimerFunction function, void *user_context)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->create_timer(function, user_context) : -1;
}

int timer_delete(VyrPluginContext *context, int timer)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->delete_timer(timer) : -1;
}

// The interface's answer goes back unchanged, so the -2 for a missing timer wheel stays distinct
// from the -1 given here for a missing interface.
int timer_start(VyrPluginContext *context, int timer, uint32_t period_ms, uint32_t repeat)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->start_timer(timer, period_ms, repeat) : -1;
}

int timer_stop(VyrPluginContext *context, int timer)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->stop_timer(timer) : -1;
}

// --- 10: sending ----------------------------------------------------------------------------

int can_send(VyrPluginContext *context, int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data)
{
    // Only the context is judged here; what send_frame answers about channel, length or data goes
    // straight back to the plug-in.
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->send_frame(channel, flags, id, length, data) : -1;
}

// --- 11-17: log windows ---------------------------------------------------------------------

int log_create(VyrPluginContext *context, const char *title)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->create_log(title) : -1;
}

// Folds a missing interface and an unknown id into one null, so the log callbacks need a single
// test. The log remains the interface's property; the pointer is borrowed for the one call.
VyrPluginLog *log_of(VyrPluginContext *context, int id)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->log(id) : nullptr;
}

int log_add_column(VyrPluginContext *context, int id, const char *title, const char *tool_tip, int width)
{
    VyrPluginLog *log = log_of(context, id);
    if (!log)
        return -1;
    log->add_column(text_of(title), text_of(tool_tip), width);
    return 0;
}

// Follows the contract's 0 for success, so 0 means the log exists; it is not a C truth value. The
// table registers it under two numbers, 13 and 17.
int log_exists(VyrPluginContext *context, int id)
{
    return log_of(context, id) ? 0 : -1;
}

int log_open(VyrPluginContext *context, int id)
{
    VyrPluginLog *log = log_of(context, id);
    if (!log)
        return -1;
    log->open_window();
    return 0;
}

int log_close(VyrPluginContext *context, int id)
{
    VyrPluginLog *log = log_of(context, id);
    if (!log)
        return -1;
    log->close_window();
    return 0;
}

int log_add_row(VyrPluginContext *context, int id, const char *t1, const char *t2, const char *t3, const char *t4,
                const char *t5, const char *t6, const char *t7, const char *t8)
{
    VyrPluginLog *log = log_of(context, id);
    if (!log)
        return -1;
    // The position in the array is the column, so null texts are kept in place and not skipped: a
    // null t2 must not move t3 into the second column.
    const char *const texts[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
    log->add_row(texts);
    return 0;
}

// --- 30, 31: menus --------------------------------------------------------------------------

int menu_create(VyrPluginContext *context, const char *title)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->create_menu(title) : -1;
}

// The unnamed text parameter has to stay although nothing reads it: the function must match
// VyrCbMenuAddItem exactly for its table entry to compile.
int menu_add_item(VyrPluginContext *context, const char *menu_title, const char *text, const char *, int id)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->add_menu_item(menu_title, text, id) : -1;
}

// --- 40-47: properties, also for the settings dialog's context ------------------------------

int define_property(VyrPluginContext *context, std::unique_ptr<VyrProperty> property, const char *unit,
                    const char *text)
{
    // The context is used without a test, so callers check it first, as the four property_
    // functions below do.
    property->set_unit(text_of(unit));
    property->set_description(text_of(text));
    // The list takes over the property and leaves the pointer empty, which is why unit and
    // description are set before this line.
    context->properties.append(std::move(property));
    return 0;
}

int property_int(VyrPluginContext *context, const char *name, const char *unit, const char *text, int value)
{
    // Tests the context and not interface_of: the list lives in the context, so a context with a
    // null owner can define and read properties too.
    if (!context || !name)
        return -1;
    return define_property(context, VyrProperty::VyrProperty_int(text_of(name), value), unit, text);
}

int property_double(VyrPluginContext *context, const char *name, const char *unit, const char *text, double value)
{
    if (!context || !name)
        return -1;
    return define_property(context, VyrProperty::VyrProperty_double(text_of(name), value), unit, text);
}

int property_bool(VyrPluginContext *context, const char *name, const char *unit, const char *text, int value)
{
    if (!context || !name)
        return -1;
    // C has no bool in this interface, so any value other than 0 counts as true; a 2 is handed on
    // as true, and the getter reports true as 1.
    return define_property(context, VyrProperty::VyrProperty_bool(text_of(name), value != 0), unit, text);
}

int property_string(VyrPluginContext *context, const char *name, const char *unit, const char *text,
                    const char *value)
{
    if (!context || !name)
        return -1;
    // A null value is accepted as an empty text here, unlike in envvar_set_string, which refuses
    // it.
    return define_property(context, VyrProperty::VyrProperty_string(text_of(name), text_of(value)), unit, text);
}

// The output pointer is only tested for null and never written; taking it as const void * lets one
// helper serve the int, double and text getters.
VyrProperty *property_of(VyrPluginContext *context, const char *name, const void *out)
{
    return context && name && out ? context->properties.find(text_of(name)) : nullptr;
}

// Writes the output only on success, so after -1 the plug-in's variable still holds what it held
// before. The double and bool getters do the same.
int property_get_int(VyrPluginContext *context, const char *name, int *value)
{
    VyrProperty *property = property_of(context, name, value);
    if (!property)
        return -1;
    *value = property->int_value();
    return 0;
}

int property_get_double(VyrPluginContext *context, const char *name, double *value)
{
    VyrProperty *property = property_of(context, name, value);
    if (!property)
        return -1;
    *value = property->double_value();
    return 0;
}

int property_get_bool(VyrPluginContext *context, const char *name, int *value)
{
    VyrProperty *property = property_of(context, name, value);
    if (!property)
        return -1;
    *value = property->bool_value() ? 1 : 0;
    return 0;
}

int property_get_string(VyrPluginContext *context, const char *name, char *buffer, int size)
{
    VyrProperty *property = property_of(context, name, buffer);
    // The text returns in the local 8-bit encoding that text_of reads, and size counts its bytes.
    // An existing property still gives -1 when size is 0 or negative, through copy_text.
    return property ? copy_text(property->string_value().toLocal8Bit().toStdString(), buffer, size) : -1;
}

// --- 60-68: environment variables -----------------------------------------------------------

int envvar_define(VyrPluginContext *context, const char *name, int type)
{
    VyrDllIf *dll = interface_of(context);
    return dll && name ? dll->define_env_var(name, type) : -1;
}

int envvar_find(VyrPluginContext *context, const char *name)
{
    VyrEnvVarList *variables = VyrEnvVarList::instance();
    // Finds a variable by name whoever defined it; the id answered here is what the set and get
    // calls take. A missing interface, list or name ends in the same -1 as an unknown variable.
    EnvVarRecord *variable = interface_of(context) && variables && name ? variables->find_by_name(name) : nullptr;
    return variable ? variable->id() : -1;
}

int envvar_on_change(VyrPluginContext *context, int id, VyrEventFunction function, void *user_context)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->watch_env_var(id, function, user_context) : -1;
}

// The plug-in holds only ids. Each set or get looks the record up again, so no record pointer
// crosses the interface.
int envvar_set_int(VyrPluginContext *context, int id, int value)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable)
        return -1;
    variable->set_value_int(value);
    return 0;
}

int envvar_set_double(VyrPluginContext *context, int id, double value)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable)
        return -1;
    variable->set_value_double(value);
    return 0;
}

int envvar_set_string(VyrPluginContext *context, int id, const char *value)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable || !value)
        return -1;
    // The bytes go to the record as they are, without the text_of conversion that property texts
    // get.
    variable->set_value_string(value);
    return 0;
}

int envvar_get_int(VyrPluginContext *context, int id, int *value)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable || !value)
        return -1;
    *value = variable->value_int();
    return 0;
}

int envvar_get_double(VyrPluginContext *context, int id, double *value)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable || !value)
        return -1;
    *value = variable->value_double();
    return 0;
}

int envvar_get_string(VyrPluginContext *context, int id, char *buffer, int size)
{
    EnvVarRecord *variable = env_var(context, id);
    if (!variable)
        return -1;
    // A variable without a string value gives an empty text and 0, not -1; only a missing variable
    // or an unusable buffer fails.
    return copy_text(variable->value_string().value_or(std::string()), buffer, size);
}

// --- 80, 81: actions; 100: signals; 101-109 ---------------------------------------------------

int action_create(VyrPluginContext *context, const char *name)
{
    VyrDllIf *dll = interface_of(context);
    return dll && name ? dll->create_action(name) : -1;
}

int action_register(VyrPluginContext *context, int id, VyrEventFunction function, void *user_context)
{
    VyrDllIf *dll = interface_of(context);
    return dll ? dll->register_action(id, function, user_context) : -1;
}

int signal_define(VyrPluginContext *context, const char *name, int type)
{
    VyrDllIf *dll = interface_of(context);
    return dll && name ? dll->define_signal(name, type) : -1;
}

// One function stands behind all the reserved numbers. It asks for a context but not for an owner.
int reserved(VyrPluginContext *context)
{
    return context ? 0 : -1;
}

// Pairs a number with a function whose type has been erased. The plug-in casts back by the number
// alone, so the compiler cannot notice a function filed under the wrong number.
struct Callback
{
    int number;
    VyrCallback function;
};

// Name the contract's typedef explicitly when calling this: then a function whose signature
// differs does not compile. With a deduced type, any function would pass. The result must be cast
// back to its real type before it is called.
template <typename Function> VyrCallback as_callback(Function function)
{
    return reinterpret_cast<VyrCallback>(function);
}

// In the order they are handed over: the properties first, as the plug-in
// may define them in vyrOnOpenInternal's aftermath, then the rest.
const Callback callbacks[] = {
    {VYR_CB_PROPERTY_INT, as_callback<VyrCbPropertyInt>(property_int)},
    {VYR_CB_PROPERTY_DOUBLE, as_callback<VyrCbPropertyDouble>(property_double)},
    {VYR_CB_PROPERTY_BOOL, as_callback<VyrCbPropertyBool>(property_bool)},
    {VYR_CB_PROPERTY_STRING, as_callback<VyrCbPropertyString>(property_string)},
    {VYR_CB_PROPERTY_GET_INT, as_callback<VyrCbPropertyGetInt>(property_get_int)},
    {VYR_CB_PROPERTY_GET_DOUBLE, as_callback<VyrCbPropertyGetDouble>(property_get_double)},
    {VYR_CB_PROPERTY_GET_BOOL, as_callback<VyrCbPropertyGetBool>(property_get_bool)},
    {VYR_CB_PROPERTY_GET_STRING, as_callback<VyrCbPropertyGetString>(property_get_string)},
    {VYR_CB_WRITE_MESSAGE, as_callback<VyrCbWriteMessage>(write_message)},
    {VYR_CB_TIMER_CREATE, as_callback<VyrCbTimerCreate>(timer_create)},
    {VYR_CB_TIMER_DELETE, as_callback<VyrCbTimerDelete>(timer_delete)},
    {VYR_CB_TIMER_START, as_callback<VyrCbTimerStart>(timer_start)},
    {VYR_CB_TIMER_STOP, as_callback<VyrCbTimerStop>(timer_stop)},
    {VYR_CB_CAN_SEND, as_callback<VyrCbCanSend>(can_send)},
    {VYR_CB_LOG_CREATE, as_callback<VyrCbLogCreate>(log_create)},
    {VYR_CB_LOG_ADD_COLUMN, as_callback<VyrCbLogAddColumn>(log_add_column)},
    {VYR_CB_LOG_EXISTS, as_callback<VyrCbLogId>(log_exists)},
    {VYR_CB_LOG_OPEN, as_callback<VyrCbLogId>(log_open)},
    {VYR_CB_LOG_CLOSE, as_callback<VyrCbLogId>(log_close)},
    {VYR_CB_LOG_ADD_ROW, as_callback<VyrCbLogAddRow>(log_add_row)},
    {VYR_CB_LOG_EXISTS_TOO, as_callback<VyrCbLogId>(log_exists)},
    {VYR_CB_MENU_CREATE, as_callback<VyrCbMenuCreate>(menu_create)},
    {VYR_CB_MENU_ADD_ITEM, as_callback<VyrCbMenuAddItem>(menu_add_item)},
    {VYR_CB_ENVVAR_DEFINE, as_callback<VyrCbEnvVarDefine>(envvar_define)},
    {VYR_CB_ENVVAR_FIND, as_callback<VyrCbEnvVarFind>(envvar_find)},
    {VYR_CB_ENVVAR_ON_CHANGE, as_callback<VyrCbEnvVarOnChange>(envvar_on_change)},
    {VYR_CB_ENVVAR_SET_INT, as_callback<VyrCbEnvVarSetInt>(envvar_set_int)},
    {VYR_CB_ENVVAR_SET_DOUBLE, as_callback<VyrCbEnvVarSetDouble>(envvar_set_double)},
    {VYR_CB_ENVVAR_SET_STRING, as_callback<VyrCbEnvVarSetString>(envvar_set_string)},
    {VYR_CB_ENVVAR_GET_INT, as_callback<VyrCbEnvVarGetInt>(envvar_get_int)},
    {VYR_CB_ENVVAR_GET_DOUBLE, as_callback<VyrCbEnvVarGetDouble>(envvar_get_double)},
    {VYR_CB_ENVVAR_GET_STRING, as_callback<VyrCbEnvVarGetString>(envvar_get_string)},
    {VYR_CB_ACTION_CREATE, as_callback<VyrCbActionCreate>(action_create)},
    {VYR_CB_ACTION_REGISTER, as_callback<VyrCbActionRegister>(action_register)},
    {VYR_CB_SIGNAL_DEFINE, as_callback<VyrCbSignalDefine>(signal_define)},
};

// Gives null when the symbol is not exported or the library could not be loaded, so each entry has
// to be tested before use. The trace pads names to 28 columns; the longest,
// vyrOnCanGetNumberOfChannels, has 27 characters.
template <typename Function> Function resolve(QLibrary &library, const char *name)
{
    Function function = reinterpret_cast<Function>(library.resolve(name));
    debug_trace("p_%-28s=%p", name, reinterpret_cast<void *>(function));
    return function;
}

} // namespace

// Gives the plug-in the address of this object, so the context must stay where it was built for as
// long as the plug-in may use it. The owner may be null; then the callbacks that need an interface
// answer -1.
VyrPluginContext::VyrPluginContext(const QString &file, VyrDllIf *owner)
    : library(std::make_unique<QLibrary>(file)), owner(owner)
{
    // A failed load is traced but does not stop construction. The entries then come out null and
    // the calls below are skipped, so whoever creates a context has to check the entries to learn
    // whether a plug-in is there.
    if (!library->load())
        debug_trace("VyrPluginContext: %s", library->errorString().toLocal8Bit().constData());
    QLibrary &l = *library;
    entry.open_internal = resolve<VyrOnOpenInternalFunction>(l, "vyrOnOpenInternal");
    entry.set_fun_ptr = resolve<VyrOnSetFunPtrFunction>(l, "vyrOnSetFunPtr");
    entry.open = resolve<VyrOnOpenFunction>(l, "vyrOnOpen");
    entry.close = resolve<VyrOnCloseFunction>(l, "vyrOnClose");
    entry.start = resolve<VyrOnStartFunction>(l, "vyrOnStart");
    entry.stop = resolve<VyrOnStopFunction>(l, "vyrOnStop");
    entry.can_message = resolve<VyrOnCanMessageFunction>(l, "vyrOnCanMessage");
    entry.menu_id = resolve<VyrOnMenuIdFunction>(l, "vyrOnMenuId");
    entry.channel_count = resolve<VyrOnCanGetNumberOfChannelsFunction>(l, "vyrOnCanGetNumberOfChannels");
    entry.channel_name = resolve<VyrOnCanGetChannelNameFunction>(l, "vyrOnCanGetChannelName");
    entry.version = resolve<VyrOnInterfaceVersionGetFunction>(l, "vyrOnInterfaceVersionGet");
    entry.title = resolve<VyrOnApplicationTitleGetFunction>(l, "vyrOnApplicationTitleGet");
    // Comes before the callbacks are handed over: each of them wants the context as its first
    // argument, so the plug-in should know it by the time it can call one.
    if (entry.open_internal)
        entry.open_internal(this);
    if (entry.set_fun_ptr) {
        for (const Callback &callback : callbacks)
            entry.set_fun_ptr(callback.number, callback.function);
        // Nine more calls, 101 up to and including 109, so that a plug-in calling a reserved
        // number reaches a real function and not a pointer it never received.
        for (int number = VYR_CB_RESERVED_FIRST; number <= VYR_CB_RESERVED_LAST; ++number)
            entry.set_fun_ptr(number, as_callback<VyrCbReserved>(reserved));
    }
}

// Does not call vyrOnClose; close() must have run before. Once the library is unloaded, the entry
// points and every timer or event function the plug-in passed in may point to unmapped code, so
// nothing may call them any more.
VyrPluginContext::~VyrPluginContext()
{
    // QLibrary's own destructor does not unload, hence the explicit call. Qt unmaps the file only
    // when every QLibrary instance using it has unloaded, so a second context on the same file
    // keeps the code in memory.
    if (library->isLoaded())
        library->unload();
}

void VyrPluginContext::open()
{
    call_in_state(entry.open, VYR_STATE_OPENING, VYR_STATE_IDLE);
}

// The state remains closing afterwards and does not return to idle, since the plug-in is not meant
// to be used again through this context.
void VyrPluginContext::close()
{
    call_in_state(entry.close, VYR_STATE_CLOSING, VYR_STATE_CLOSING);
}

// The entry typedefs for open, close, start and stop are all the same type, int (*)(void), so the
// start type in the signature accepts the others too. The function's answer is dropped.
void VyrPluginContext::call_in_state(VyrOnStartFunction function, uint32_t during, uint32_t after)
{
    // Set before the call, so that the plug-in already reads the new phase through
    // vyr_plugin_state while its function runs.
    state = during;
    if (function)
        function();
    // Reached also when the plug-in does not export the function, so the state moves on either
    // way: after open() it is idle even without a vyrOnOpen.
    state = after;
}
