// The rows of the description-file format registry, in their fixed order.
// This library is linked whole into every program, so the rows are there
// before main() runs.
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"
#include "description/dbc/dbc_file_io.h"
#include "description/fibex/fibex_file_io.h"
#include "description/ldf/ldf_file_io.h"

namespace {

CANdbFileIo *create_dbc()
{
    return new DbcFileIo;
}

CANdbFileIo *create_ldf()
{
    return new LdfFileIo;
}

// Through the registry the adaptor has no description: its read() answers -1.
CANdbFileIo *create_fibex()
{
    return new FibexFileIo;
}

CANdbFileFormat dbc_format("DBC", "Vector compatible DBC files", "Description of CAN network traffic in DBC format", "dbc",
                           CANdbFileFormat::kRead | CANdbFileFormat::kWrite, create_dbc);
CANdbFileFormat ldf_format("LDF", "LIN Description File", "Description of LIN network traffic in LDF format", "ldf",
                           CANdbFileFormat::kRead, create_ldf);
CANdbFileFormat fibex_format("FIBEX", "Fibex Files", "Description of CAN network traffic in Fibex format", "fibex",
                             CANdbFileFormat::kRead, create_fibex);

} // namespace
