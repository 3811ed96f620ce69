#pragma once
// The keyword tables of the A2L reader: five constant sets of words and codes,
// each placed in hash slots (keyword_hash) once before main. The reader keeps
// one of them as its current table and switches it while it reads a nested
// grammar; a word the current table lacks is an identifier.
#include <cstdint>
#include <memory>

class KeywordTable
{
public:
    struct Entry {
        const char *name;
        int32_t code;
    };

    // `entries` is closed by an entry whose name is null; the slot array gets
    // capacity + 1 slots.
    KeywordTable(const Entry *entries, int capacity);
    ~KeywordTable() { release(); }
    KeywordTable(const KeywordTable &) = delete;
    KeywordTable &operator=(const KeywordTable &) = delete;

    // Places every entry in table order at its hash slot, probing forward
    // past taken slots. 0.
    int build();
    // The code of the word (exact, case-sensitive), else 0; a linear search
    // while no slots are built.
    int32_t lookup(const char *text) const;
    // The first entry's name with the code, else "token=<code>" in a buffer
    // the next such call overwrites.
    const char *name_of(int32_t code) const;
    void release();

    int slot_count() const { return m_slot_count; }

    static KeywordTable &main_table();
    static KeywordTable &enumeration_table();
    static KeywordTable &xcp_table();
    static KeywordTable &ccp_table();
    static KeywordTable &gmlan_table();

private:
    struct Slot {
        uint32_t hash;
        const Entry *entry;
    };
    const Entry *m_entries;
    int m_capacity;
    std::unique_ptr<Slot[]> m_slots;
    int m_slot_count = 0;
};

// Codes of the main table (the file outside IF_DATA).
namespace a2l_main {
enum : int32_t {
    kw_begin = 1,
    kw_end = 2,
    kw_include = 20,
    kw_A2ML = 17,
    kw_ADDR_EPK = 21,
    kw_ALIGNMENT_BYTE = 22,
    kw_ALIGNMENT_WORD = 23,
    kw_ALIGNMENT_LONG = 24,
    kw_ALIGNMENT_INT64 = 25,
    kw_ALIGNMENT_FLOAT32_IEEE = 26,
    kw_ALIGNMENT_FLOAT64_IEEE = 27,
    kw_ADDRESS_MAPPING = 28,
    kw_ANNOTATION = 29,
    kw_ANNOTATION_LABEL = 30,
    kw_ANNOTATION_ORIGIN = 31,
    kw_ANNOTATION_TEXT = 32,
    kw_ARRAY_SIZE = 33,
    kw_ASAP2_VERSION = 34,
    kw_AXIS_DESCR = 35,
    kw_AXIS_PTS = 36,
    kw_AXIS_PTS_REF = 37,
    kw_AXIS_PTS_X = 38,
    kw_AXIS_PTS_Y = 39,
    kw_AXIS_PTS_Z = 40,
    kw_AXIS_RESCALE_X = 41,
    kw_AXIS_RESCALE_Y = 42,
    kw_AXIS_RESCALE_Z = 43,
    kw_BIT_MASK = 44,
    kw_BIT_OPERATION = 45,
    kw_BYTE_ORDER = 46,
    kw_CALIBRATION_ACCESS = 47,
    kw_CALIBRATION_HANDLE = 48,
    kw_CALIBRATION_METHOD = 49,
    kw_CHARACTERISTIC = 50,
    kw_CHECKSUM = 51,
    kw_COEFFS = 52,
    kw_COEFFS_LINEAR = 53,
    kw_COMPARISON_QUANTITY = 54,
    kw_COMPU_METHOD = 55,
    kw_COMPU_TAB = 56,
    kw_COMPU_TAB_REF = 57,
    kw_COMPU_VTAB = 58,
    kw_COMPU_VTAB_RANGE = 59,
    kw_CPU_TYPE = 60,
    kw_CURVE_AXIS_REF = 61,
    kw_CUSTOMER = 62,
    kw_CUSTOMER_NO = 63,
    kw_DATA_SIZE = 64,
    kw_DEFAULT_VALUE = 65,
    kw_DEF_CHARACTERISTIC = 66,
    kw_DEPENDENT_CHARACTERISTIC = 67,
    kw_DEPOSIT = 68,
    kw_DISPLAY_IDENTIFIER = 69,
    kw_DIST_OP_X = 70,
    kw_DIST_OP_Y = 71,
    kw_DIST_OP_Z = 72,
    kw_ECU = 73,
    kw_ECU_ADDRESS = 74,
    kw_ECU_ADDRESS_EXTENSION = 75,
    kw_ECU_CALIBRATION_OFFSET = 76,
    kw_EPK = 77,
    kw_ERROR_MASK = 78,
    kw_EVENT_GROUP = 79,
    kw_EXTENDED_LIMITS = 80,
    kw_FIX_AXIS_PAR = 81,
    kw_FIX_AXIS_PAR_DIST = 82,
    kw_FIX_AXIS_PAR_LIST = 83,
    kw_FIX_NO_AXIS_PTS_X = 84,
    kw_FIX_NO_AXIS_PTS_Y = 85,
    kw_FIX_NO_AXIS_PTS_Z = 86,
    kw_FNC_VALUES = 87,
    kw_FORMAT = 88,
    kw_FORMULA = 89,
    kw_FORMULA_INV = 90,
    kw_FRAME = 91,
    kw_FRAME_MEASUREMENT = 92,
    kw_FUNCTION = 93,
    kw_FUNCTION_LIST = 94,
    kw_FUNCTION_VERSION = 95,
    kw_GROUP = 96,
    kw_GUARD_RAILS = 97,
    kw_HEADER = 98,
    kw_IF_DATA = 99,
    kw_IDENTIFICATION = 100,
    kw_IN_MEASUREMENT = 101,
    kw_LEFT_SHIFT = 102,
    kw_LOC_MEASUREMENT = 103,
    kw_MAP_LIST = 104,
    kw_MATRIX_DIM = 105,
    kw_MAX_GRAD = 106,
    kw_MAX_REFRESH = 107,
    kw_MEASUREMENT = 108,
    kw_MEMORY_LAYOUT = 109,
    kw_MEMORY_SEGMENT = 110,
    kw_MODULE = 111,
    kw_MOD_COMMON = 112,
    kw_MOD_PAR = 113,
    kw_MONOTONY = 114,
    kw_MULTIPLEX = 115,
    kw_NO_AXIS_PTS_X = 116,
    kw_NO_AXIS_PTS_Y = 117,
    kw_NO_AXIS_PTS_Z = 118,
    kw_NO_OF_INTERFACES = 119,
    kw_NO_RESCALE_X = 120,
    kw_NO_RESCALE_Y = 121,
    kw_NO_RESCALE_Z = 122,
    kw_NUMBER = 123,
    kw_OFFSET_X = 124,
    kw_OFFSET_Y = 125,
    kw_OFFSET_Z = 126,
    kw_OUT_MEASUREMENT = 127,
    kw_PHONE_NO = 128,
    kw_PROJECT = 129,
    kw_PROJECT_NO = 130,
    kw_PHYS_UNIT = 131,
    kw_READ_ONLY = 132,
    kw_READ_WRITE = 133,
    kw_RECORD_LAYOUT = 134,
    kw_REF_CHARACTERISTIC = 135,
    kw_REF_GROUP = 136,
    kw_REF_MEASUREMENT = 137,
    kw_REF_MEMORY_SEGMENT = 138,
    kw_REF_UNIT = 139,
    kw_RESERVED = 140,
    kw_RIGHT_SHIFT = 141,
    kw_RIP_ADDR_W = 142,
    kw_RIP_ADDR_X = 143,
    kw_RIP_ADDR_Y = 144,
    kw_RIP_ADDR_Z = 145,
    kw_ROOT = 146,
    kw_SEED_KEY = 147,
    kw_SIGN_EXTEND = 148,
    kw_SHIFT_OP_X = 149,
    kw_SHIFT_OP_Y = 150,
    kw_SHIFT_OP_Z = 151,
    kw_SRC_ADDR_X = 152,
    kw_SRC_ADDR_Y = 153,
    kw_SRC_ADDR_Z = 154,
    kw_SUB_FUNCTION = 155,
    kw_SUB_GROUP = 156,
    kw_SUPPLIER = 157,
    kw_SYMBOL_LINK = 158,
    kw_SYSTEM_CONSTANT = 159,
    kw_S_REC_LAYOUT = 160,
    kw_USER = 161,
    kw_USER_RIGHTS = 162,
    kw_VAR_ADDRESS = 163,
    kw_VAR_CHARACTERISTIC = 164,
    kw_VAR_CRITERION = 165,
    kw_VAR_FORBIDDEN_COMB = 166,
    kw_VAR_MEASUREMENT = 167,
    kw_VAR_NAMING = 168,
    kw_VAR_SELECTION_CHARACTERISTIC = 169,
    kw_VAR_SEPARATOR = 170,
    kw_VARIANT_CODING = 171,
    kw_VERSION = 172,
    kw_VIRTUAL = 173,
    kw_VIRTUAL_CHARACTERISTIC = 174,
    kw_UNIT = 175,
    kw_UNIT_REF = 176,
    kw_SI_EXPONENTS = 177,
    kw_UNIT_CONVERSION = 178,
    kw_AXIS_PTS_4 = 179,
    kw_AXIS_PTS_5 = 180,
    kw_AXIS_RESCALE_4 = 181,
    kw_AXIS_RESCALE_5 = 182,
    kw_BYTE_ORDER_MARK = 183,
    kw_CALIBRATION_HANDLE_TEXT = 184,
    kw_DEFAULT_VALUE_NUMERIC = 185,
    kw_DISCRETE = 186,
    kw_DIST_OP_4 = 187,
    kw_DIST_OP_5 = 188,
    kw_FIX_NO_AXIS_PTS_4 = 189,
    kw_FIX_NO_AXIS_PTS_5 = 190,
    kw_LAYOUT = 191,
    kw_NO_AXIS_PTS_4 = 192,
    kw_NO_AXIS_PTS_5 = 193,
    kw_NO_RESCALE_4 = 194,
    kw_NO_RESCALE_5 = 195,
    kw_ODX_FLASH_CONFIG = 196,
    kw_ODX_HANDLING = 197,
    kw_OFFSET_4 = 198,
    kw_OFFSET_5 = 199,
    kw_RIP_ADDR_4 = 200,
    kw_RIP_ADDR_5 = 201,
    kw_SRC_ADDR_4 = 202,
    kw_SRC_ADDR_5 = 203,
    kw_SHIFT_OP_4 = 204,
    kw_SHIFT_OP_5 = 205,
    kw_STATUS_STRING_REF = 206,
    kw_STATIC_RECORD_LAYOUT = 207,
    kw_STEP_SIZE = 208,
    kw_SYMBOLIC_LINK = 209,
};
}

// Codes of the enumeration table (data types, byte orders, memory and segment
// types, conversion types).
namespace a2l_enum {
enum : int32_t {
    kw_BIG_ENDIAN = 1001,
    kw_BYTE = 1002,
    kw_DIRECT = 1003,
    kw_FLOAT32_IEEE = 1004,
    kw_FLOAT64_IEEE = 1005,
    kw_INDEX_DECR = 1006,
    kw_INDEX_INCR = 1007,
    kw_LITTLE_ENDIAN = 1008,
    kw_LONG = 1009,
    kw_MSB_FIRST = 1010,
    kw_MSB_LAST = 1011,
    kw_PBYTE = 1012,
    kw_PLONG = 1013,
    kw_PWORD = 1014,
    kw_SBYTE = 1015,
    kw_SLONG = 1016,
    kw_UBYTE = 1017,
    kw_UWORD = 1018,
    kw_SWORD = 1019,
    kw_WORD = 1020,
    kw_ULONG = 1021,
    kw_SERAM = 1022,
    kw_CODE = 1023,
    kw_DATA = 1024,
    kw_OFFLINE_DATA = 1025,
    kw_VARIABLES = 1026,
    kw_RESERVED = 1027,
    kw_CALIBRATION_VARIABLES = 1028,
    kw_EXCLUDE_FROM_FLASH = 1029,
    kw_RAM = 1030,
    kw_EPROM = 1031,
    kw_EEPROM = 1032,
    kw_ROM = 1033,
    kw_REGISTER = 1034,
    kw_FLASH = 1035,
    kw_INTERN = 1036,
    kw_EXTERN = 1037,
    kw_TAB_INTP = 1038,
    kw_TAB_NOINTP = 1039,
    kw_TAB_VERB = 1040,
    kw_RAT_FUNC = 1041,
    kw_FORM = 1042,
    kw_LINEAR = 1043,
    kw_IDENTICAL = 1044,
    kw_A_UINT64 = 1045,
    kw_A_INT64 = 1046,
};
}
