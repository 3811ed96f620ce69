/* The contract between vyr and a plug-in: a shared object that exports the
 * entry points below in C linkage. vyr loads it, calls vyrOnOpenInternal with
 * the plug-in's context, hands over the numbered callbacks through
 * vyrOnSetFunPtr and then calls the other entry points. Every callback takes
 * the context first and answers 0 on success and -1 when the context (or the
 * interface behind it) is missing or an id names nothing, unless said below.
 * This header is for plug-in writers and for vyr alike; it is plain C. */
#ifndef VYR_PLUGIN_H
#define VYR_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VyrPluginContext VyrPluginContext;

/* The first 32-bit word of the context: what vyr is doing with the plug-in. */
enum VyrPluginState {
    VYR_STATE_OPENING = 1,  /* in vyrOnOpen */
    VYR_STATE_CLOSING = 2,  /* in vyrOnClose */
    VYR_STATE_STARTING = 3, /* in vyrOnStart */
    VYR_STATE_RUNNING = 4,  /* measurement runs */
    VYR_STATE_STOPPING = 5, /* in vyrOnStop */
    VYR_STATE_IDLE = 6      /* open, no measurement */
};

static inline uint32_t vyr_plugin_state(const VyrPluginContext *context)
{
    return *(const volatile uint32_t *)context;
}

/* The numbers vyrOnSetFunPtr hands the callbacks over with. */
enum VyrCallbackNumber {
    VYR_CB_WRITE_MESSAGE = 0,
    VYR_CB_TIMER_CREATE = 1,
    VYR_CB_TIMER_DELETE = 2,
    VYR_CB_TIMER_START = 3,
    VYR_CB_TIMER_STOP = 4,
    VYR_CB_CAN_SEND = 10,
    VYR_CB_LOG_CREATE = 11,
    VYR_CB_LOG_ADD_COLUMN = 12,
    VYR_CB_LOG_EXISTS = 13,
    VYR_CB_LOG_OPEN = 14,
    VYR_CB_LOG_CLOSE = 15,
    VYR_CB_LOG_ADD_ROW = 16,
    VYR_CB_LOG_EXISTS_TOO = 17,
    VYR_CB_MENU_CREATE = 30,
    VYR_CB_MENU_ADD_ITEM = 31,
    VYR_CB_PROPERTY_INT = 40,
    VYR_CB_PROPERTY_DOUBLE = 41,
    VYR_CB_PROPERTY_BOOL = 42,
    VYR_CB_PROPERTY_STRING = 43,
    VYR_CB_PROPERTY_GET_INT = 44,
    VYR_CB_PROPERTY_GET_DOUBLE = 45,
    VYR_CB_PROPERTY_GET_BOOL = 46,
    VYR_CB_PROPERTY_GET_STRING = 47,
    VYR_CB_ENVVAR_DEFINE = 60,
    VYR_CB_ENVVAR_FIND = 61,
    VYR_CB_ENVVAR_ON_CHANGE = 62,
    VYR_CB_ENVVAR_SET_INT = 63,
    VYR_CB_ENVVAR_SET_DOUBLE = 64,
    VYR_CB_ENVVAR_SET_STRING = 65,
    VYR_CB_ENVVAR_GET_INT = 66,
    VYR_CB_ENVVAR_GET_DOUBLE = 67,
    VYR_CB_ENVVAR_GET_STRING = 68,
    VYR_CB_ACTION_CREATE = 80,
    VYR_CB_ACTION_REGISTER = 81,
    VYR_CB_SIGNAL_DEFINE = 100,
    VYR_CB_RESERVED_FIRST = 101, /* 101-109 do nothing and answer 0 */
    VYR_CB_RESERVED_LAST = 109
};

/* What vyrOnSetFunPtr receives; cast it to the type of its number. */
typedef void (*VyrCallback)(void);

/* A timer's expiry. */
typedef void (*VyrTimerFunction)(void *user_context);
/* An action fired (a panel, a menu of the program) or an environment variable
 * changed: the user context and the argument the firing passed (0: none). */
typedef void (*VyrEventFunction)(void *user_context, uint32_t argument);

/* 0: the interface name, ": " and the text in the message window, no line end added. */
typedef int (*VyrCbWriteMessage)(VyrPluginContext *, const char *text);
/* 1: a new timer; its id. 2: deleted (0 also for an unknown id). 3: (re)started,
 * firing repeat + 1 times (0xFFFFFFFF: until stopped). 4: stopped. 3 and 4
 * answer -2 while the interface has no timer wheel (no measurement). */
typedef int (*VyrCbTimerCreate)(VyrPluginContext *, VyrTimerFunction function, void *user_context);
typedef int (*VyrCbTimerDelete)(VyrPluginContext *, int timer);
typedef int (*VyrCbTimerStart)(VyrPluginContext *, int timer, uint32_t period_ms, uint32_t repeat);
typedef int (*VyrCbTimerStop)(VyrPluginContext *, int timer);
/* 10: a frame on the CAN interface assigned to the channel (0-9); up to 8 bytes (-1 for more). */
typedef int (*VyrCbCanSend)(VyrPluginContext *, int channel, uint32_t flags, uint32_t id, int length,
                            const uint8_t *data);
/* 11: a log window's id. 12-17 on that log; 13 and 17 answer 0 when it exists. */
typedef int (*VyrCbLogCreate)(VyrPluginContext *, const char *title);
typedef int (*VyrCbLogAddColumn)(VyrPluginContext *, int log, const char *title, const char *tool_tip, int width);
typedef int (*VyrCbLogId)(VyrPluginContext *, int log);
/* 16: a row of up to eight texts; pass null for the columns left empty. */
typedef int (*VyrCbLogAddRow)(VyrPluginContext *, int log, const char *t1, const char *t2, const char *t3,
                              const char *t4, const char *t5, const char *t6, const char *t7, const char *t8);
/* 30: a menu of that title in the main window's menu bar. 31: an item in it;
 * vyrOnMenuId receives its id. The third text of 31 is not used. */
typedef int (*VyrCbMenuCreate)(VyrPluginContext *, const char *title);
typedef int (*VyrCbMenuAddItem)(VyrPluginContext *, const char *menu_title, const char *text, const char *unused,
                                int id);
/* 40-43: properties shown and edited in the settings dialog. */
typedef int (*VyrCbPropertyInt)(VyrPluginContext *, const char *name, const char *unit, const char *text,
                                int value);
typedef int (*VyrCbPropertyDouble)(VyrPluginContext *, const char *name, const char *unit, const char *text,
                                   double value);
typedef int (*VyrCbPropertyBool)(VyrPluginContext *, const char *name, const char *unit, const char *text,
                                 int value);
typedef int (*VyrCbPropertyString)(VyrPluginContext *, const char *name, const char *unit, const char *text,
                                   const char *value);
/* 44-46: the value of the property of that name. */
typedef int (*VyrCbPropertyGetInt)(VyrPluginContext *, const char *name, int *value);
typedef int (*VyrCbPropertyGetDouble)(VyrPluginContext *, const char *name, double *value);
typedef int (*VyrCbPropertyGetBool)(VyrPluginContext *, const char *name, int *value);
/* 47: at most size-1 characters of the text and a terminating zero. */
typedef int (*VyrCbPropertyGetString)(VyrPluginContext *, const char *name, char *buffer, int size);
/* 60: type 1 int, 2 double, 3 string; the variable's id. 61: the id of a name, -1 when none. */
typedef int (*VyrCbEnvVarDefine)(VyrPluginContext *, const char *name, int type);
typedef int (*VyrCbEnvVarFind)(VyrPluginContext *, const char *name);
/* 62: the function runs on the interface's thread whenever the variable changes. */
typedef int (*VyrCbEnvVarOnChange)(VyrPluginContext *, int variable, VyrEventFunction function, void *user_context);
typedef int (*VyrCbEnvVarSetInt)(VyrPluginContext *, int variable, int value);
typedef int (*VyrCbEnvVarSetDouble)(VyrPluginContext *, int variable, double value);
typedef int (*VyrCbEnvVarSetString)(VyrPluginContext *, int variable, const char *value);
typedef int (*VyrCbEnvVarGetInt)(VyrPluginContext *, int variable, int *value);
typedef int (*VyrCbEnvVarGetDouble)(VyrPluginContext *, int variable, double *value);
/* 68: at most size-1 characters of the value text and a terminating zero. */
typedef int (*VyrCbEnvVarGetString)(VyrPluginContext *, int variable, char *buffer, int size);
/* 80: an action of that name; its id. 81: what runs when it fires. */
typedef int (*VyrCbActionCreate)(VyrPluginContext *, const char *name);
typedef int (*VyrCbActionRegister)(VyrPluginContext *, int action, VyrEventFunction function, void *user_context);
/* 100: a signal of the interface; type 1 int, 2 double. */
typedef int (*VyrCbSignalDefine)(VyrPluginContext *, const char *name, int type);
/* 101-109. */
typedef int (*VyrCbReserved)(VyrPluginContext *);

/* The entry points, exported under these names. The first six are required. */
typedef int (*VyrOnOpenInternalFunction)(VyrPluginContext *context);
typedef int (*VyrOnSetFunPtrFunction)(int number, VyrCallback function);
typedef int (*VyrOnOpenFunction)(void);
typedef int (*VyrOnCloseFunction)(void);
typedef int (*VyrOnStartFunction)(void);
typedef int (*VyrOnStopFunction)(void);
/* On the realtime thread of the CAN interface assigned to the channel; no
 * error frames. Flags and identifier as in the CAN frame record. */
typedef void (*VyrOnCanMessageFunction)(int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data);
typedef int (*VyrOnMenuIdFunction)(int id);
typedef int (*VyrOnCanGetNumberOfChannelsFunction)(void);
/* The name of the CAN interface the channel wants, within size bytes; 0 when given. */
typedef int (*VyrOnCanGetChannelNameFunction)(int channel, int size, char *buffer);
typedef int (*VyrOnInterfaceVersionGetFunction)(int *major, int *minor);
/* A title for the main window's caption, within size bytes; 0 when given. */
typedef int (*VyrOnApplicationTitleGetFunction)(int size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
