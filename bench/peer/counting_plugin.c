/* The plug-in of the plug-in interface's benchmark: one channel on "CAN 1"
 * whose frames it only counts, so that what is measured is the delivery. */
#include "interfaces/plugin/vyr_plugin.h"

#define EXPORT __attribute__((visibility("default")))

static unsigned long long frames;

EXPORT unsigned long long vyr_bench_frames(void)
{
    return __atomic_load_n(&frames, __ATOMIC_RELAXED);
}

EXPORT int vyrOnOpenInternal(VyrPluginContext *context)
{
    return 0;
}

EXPORT int vyrOnSetFunPtr(int number, VyrCallback function)
{
    return 0;
}

EXPORT int vyrOnOpen(void)
{
    return 0;
}

EXPORT int vyrOnClose(void)
{
    return 0;
}

EXPORT int vyrOnStart(void)
{
    return 0;
}

EXPORT int vyrOnStop(void)
{
    return 0;
}

EXPORT void vyrOnCanMessage(int channel, uint32_t flags, uint32_t id, int length, const uint8_t *data)
{
    __atomic_add_fetch(&frames, 1, __ATOMIC_RELAXED);
}

EXPORT int vyrOnCanGetNumberOfChannels(void)
{
    return 1;
}

EXPORT int vyrOnCanGetChannelName(int channel, int size, char *buffer)
{
    const char name[] = "CAN 1";
    for (int i = 0; i < size && i < (int)sizeof name; ++i)
        buffer[i] = name[i];
    return 0;
}
