/* A plug-in for the tests of the plug-in interface and for trying it in the
 * demo. It uses every callback and writes what it sees into a record that
 * the tests read (vyr_test_read_record). Built as variants: without the
 * channel-name entry points (VYR_TEST_WITHOUT_NAMES) and without required
 * entry points (VYR_TEST_INCOMPLETE). */
#include "interfaces/plugin/vyr_plugin.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static VyrPluginContext *context;
static VyrCallback callbacks[110];
static pthread_mutex_t record_mutex = PTHREAD_MUTEX_INITIALIZER;
static char record[1 << 16];
static size_t record_length;
static int log_id = -1;

/* What the tests set before the plug-in is loaded. */
EXPORT int vyr_test_channel_count = 2;
EXPORT char vyr_test_channel_names[10][64] = {"CAN 1", "CAN 2"};
/* The channels whose name entry point answers an error. */
EXPORT int vyr_test_failing_name_mask;
/* Set: the plug-in defines no properties. */
EXPORT int vyr_test_without_properties;
/* Above 0: the title fills that many bytes of the buffer (at most its
 * size), with no terminating zero. */
EXPORT int vyr_test_title_fill;

static void note(const char *format, ...)
{
    va_list args;
    pthread_mutex_lock(&record_mutex);
    va_start(args, format);
    int n = vsnprintf(record + record_length, sizeof record - record_length, format, args);
    va_end(args);
    if (n > 0 && record_length + (size_t)n < sizeof record - 1) {
        record_length += (size_t)n;
        record[record_length++] = '\n';
        record[record_length] = '\0';
    }
    pthread_mutex_unlock(&record_mutex);
}

EXPORT int vyr_test_read_record(char *buffer, int size)
{
    pthread_mutex_lock(&record_mutex);
    snprintf(buffer, (size_t)size, "%s", record);
    pthread_mutex_unlock(&record_mutex);
    return (int)record_length;
}

EXPORT void vyr_test_clear_record(void)
{
    pthread_mutex_lock(&record_mutex);
    record_length = 0;
    record[0] = '\0';
    pthread_mutex_unlock(&record_mutex);
}

/* The context and callbacks handed over, so that tests call them as a plug-in does. */
EXPORT VyrPluginContext *vyr_test_context(void)
{
    return context;
}

EXPORT VyrCallback vyr_test_callback(int number)
{
    return number >= 0 && number < 110 ? callbacks[number] : 0;
}

static unsigned state(void)
{
    return context ? vyr_plugin_state(context) : 0;
}

#define CALL(type, number, ...) (callbacks[number] ? ((type)callbacks[number])(context, __VA_ARGS__) : -99)

static void action_fired(void *user_context, uint32_t argument)
{
    note("action ctx=%s arg=%u", (const char *)user_context, argument);
}

static void variable_changed(void *user_context, uint32_t argument)
{
    int value = 0;
    int id = CALL(VyrCbEnvVarFind, VYR_CB_ENVVAR_FIND, "PluginVar");
    CALL(VyrCbEnvVarGetInt, VYR_CB_ENVVAR_GET_INT, id, &value);
    note("variable ctx=%s value=%d", (const char *)user_context, value);
}

EXPORT int vyrOnOpenInternal(VyrPluginContext *c)
{
    context = c;
    note("vyrOnOpenInternal state=%u", state());
    return 0;
}

EXPORT int vyrOnSetFunPtr(int number, VyrCallback function)
{
    if (number >= 0 && number < 110)
        callbacks[number] = function;
    note("vyrOnSetFunPtr %d", number);
    return 0;
}

EXPORT int vyrOnOpen(void)
{
    note("vyrOnOpen state=%u", state());
    if (!vyr_test_without_properties) {
        CALL(VyrCbPropertyInt, VYR_CB_PROPERTY_INT, "Gain", "dB", "Amplification", 3);
        CALL(VyrCbPropertyDouble, VYR_CB_PROPERTY_DOUBLE, "Ratio", "", "Share", 0.5);
        CALL(VyrCbPropertyBool, VYR_CB_PROPERTY_BOOL, "Enabled", "", "Switch", 1);
        CALL(VyrCbPropertyString, VYR_CB_PROPERTY_STRING, "Label", "", "Text", "abcdef");
    }
    /* What needs an interface answers -1 in the settings dialog's context. */
    note("message=%d", CALL(VyrCbWriteMessage, VYR_CB_WRITE_MESSAGE, "Plug-in opened\n"));
    log_id = CALL(VyrCbLogCreate, VYR_CB_LOG_CREATE, "Plug-in Frames");
    CALL(VyrCbLogAddColumn, VYR_CB_LOG_ADD_COLUMN, log_id, "Channel", "DLL channel", 60);
    CALL(VyrCbLogAddColumn, VYR_CB_LOG_ADD_COLUMN, log_id, "Id", "Identifier", 80);
    CALL(VyrCbLogAddColumn, VYR_CB_LOG_ADD_COLUMN, log_id, "Data", "Data bytes", 200);
    CALL(VyrCbMenuCreate, VYR_CB_MENU_CREATE, "Plug-in");
    CALL(VyrCbMenuAddItem, VYR_CB_MENU_ADD_ITEM, "Plug-in", "Say hello", "", 7);
    CALL(VyrCbMenuAddItem, VYR_CB_MENU_ADD_ITEM, "Plug-in", "Open log", "", 8);
    int action = CALL(VyrCbActionCreate, VYR_CB_ACTION_CREATE, "PluginAction");
    CALL(VyrCbActionRegister, VYR_CB_ACTION_REGISTER, action, action_fired, (void *)"act");
    int variable = CALL(VyrCbEnvVarDefine, VYR_CB_ENVVAR_DEFINE, "PluginVar", 1);
    CALL(VyrCbEnvVarOnChange, VYR_CB_ENVVAR_ON_CHANGE, variable, variable_changed, (void *)"var");
    CALL(VyrCbSignalDefine, VYR_CB_SIGNAL_DEFINE, "PluginSignal", 2);
    note("reserved=%d", callbacks[105] ? ((VyrCbReserved)callbacks[105])(context) : -99);
    return 0;
}

EXPORT int vyrOnClose(void)
{
    note("vyrOnClose state=%u", state());
    return 0;
}

#ifndef VYR_TEST_INCOMPLETE
static int timer_id = -1;

static void tick(void *user_context)
{
    note("tick %s", (const char *)user_context);
}

/* A tick every second while the measurement runs. */
EXPORT int vyrOnStart(void)
{
    note("vyrOnStart state=%u", state());
    timer_id = CALL(VyrCbTimerCreate, VYR_CB_TIMER_CREATE, tick, (void *)"second");
    note("timer start=%d", CALL(VyrCbTimerStart, VYR_CB_TIMER_START, timer_id, 1000, 0xFFFFFFFFu));
    return 0;
}

EXPORT int vyrOnStop(void)
{
    note("vyrOnStop state=%u", state());
    CALL(VyrCbTimerStop, VYR_CB_TIMER_STOP, timer_id);
    CALL(VyrCbTimerDelete, VYR_CB_TIMER_DELETE, timer_id);
    return 0;
}
#endif

EXPORT void vyrOnCanMessage(int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data)
{
    char bytes[3 * 64 + 1] = "";
    for (int i = 0; i < length && i < 64; ++i)
        sprintf(bytes + (i ? 3 * i - 1 : 0), i ? " %02X" : "%02X", data[i]);
    note("frame ch=%d id=%X flags=%X len=%d data=%s state=%u", channel, id, flags, length, bytes, state());
    char channel_text[12], id_text[12];
    sprintf(channel_text, "%d", channel);
    sprintf(id_text, "%X", id);
    CALL(VyrCbLogAddRow, VYR_CB_LOG_ADD_ROW, log_id, channel_text, id_text, bytes, 0, 0, 0, 0, 0);
}

EXPORT int vyrOnMenuId(int id)
{
    note("vyrOnMenuId %d", id);
    if (id == 7)
        CALL(VyrCbWriteMessage, VYR_CB_WRITE_MESSAGE, "Hello from the plug-in\n");
    if (id == 8)
        CALL(VyrCbLogId, VYR_CB_LOG_OPEN, log_id);
    return 0;
}

EXPORT int vyrOnCanGetNumberOfChannels(void)
{
    return vyr_test_channel_count;
}

#ifndef VYR_TEST_WITHOUT_NAMES
EXPORT int vyrOnCanGetChannelName(int channel, int size, char *buffer)
{
    if (channel < 0 || channel >= 10 || (vyr_test_failing_name_mask & (1 << channel)))
        return 5;
    /* Byte for byte: a name of 64 characters leaves no room for a zero. */
    memcpy(buffer, vyr_test_channel_names[channel], (size_t)size < 64 ? (size_t)size : 64);
    return 0;
}
#endif

EXPORT int vyrOnInterfaceVersionGet(int *major, int *minor)
{
    *major = 1;
    *minor = 5;
    return 0;
}

EXPORT int vyrOnApplicationTitleGet(int size, char *buffer)
{
    if (vyr_test_title_fill > 0) {
        memset(buffer, 'T', (size_t)(vyr_test_title_fill < size ? vyr_test_title_fill : size));
        return 0;
    }
    snprintf(buffer, (size_t)size, "Test Plug-in");
    return 0;
}
