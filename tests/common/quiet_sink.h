#pragma once
// A message sink of the description readers that drops every message (the
// readers still format them): for benchmarks and fuzz targets, whose speed
// printing would measure.
#include "core/description_log_sink.h"

class QuietSink : public DescriptionLogSink
{
public:
    void debug(const char *, ...) override {}
    void info(const char *, ...) override {}
    void warning(const char *, ...) override {}
    void error(const char *, ...) override {}
};
