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

// Codes of the main table (the file outside IF_DATA). Besides 1, 2 and 17
// they lie where no single-character token can: on the codes of letters and
// digits (which always start words or numbers) and above 127 (bytes from 128
// up come as negative codes), so a stray character is never read as a keyword.
namespace a2l_main {
enum : int32_t {
    kw_begin = 1,
    kw_end = 2,
    kw_include = 48,
    kw_A2ML = 17,
    kw_ADDR_EPK = 49,
    kw_ALIGNMENT_BYTE = 50,
    kw_ALIGNMENT_WORD = 51,
    kw_ALIGNMENT_LONG = 52,
    kw_ALIGNMENT_INT64 = 53,
    kw_ALIGNMENT_FLOAT32_IEEE = 54,
    kw_ALIGNMENT_FLOAT64_IEEE = 55,
    kw_ADDRESS_MAPPING = 56,
    kw_ANNOTATION = 57,
    kw_ANNOTATION_LABEL = 65,
    kw_ANNOTATION_ORIGIN = 66,
    kw_ANNOTATION_TEXT = 67,
    kw_ARRAY_SIZE = 68,
    kw_ASAP2_VERSION = 69,
    kw_AXIS_DESCR = 70,
    kw_AXIS_PTS = 71,
    kw_AXIS_PTS_REF = 72,
    kw_AXIS_PTS_X = 73,
    kw_AXIS_PTS_Y = 74,
    kw_AXIS_PTS_Z = 75,
    kw_AXIS_RESCALE_X = 76,
    kw_AXIS_RESCALE_Y = 77,
    kw_AXIS_RESCALE_Z = 78,
    kw_BIT_MASK = 79,
    kw_BIT_OPERATION = 80,
    kw_BYTE_ORDER = 81,
    kw_CALIBRATION_ACCESS = 82,
    kw_CALIBRATION_HANDLE = 83,
    kw_CALIBRATION_METHOD = 84,
    kw_CHARACTERISTIC = 85,
    kw_CHECKSUM = 86,
    kw_COEFFS = 87,
    kw_COEFFS_LINEAR = 88,
    kw_COMPARISON_QUANTITY = 89,
    kw_COMPU_METHOD = 90,
    kw_COMPU_TAB = 97,
    kw_COMPU_TAB_REF = 98,
    kw_COMPU_VTAB = 99,
    kw_COMPU_VTAB_RANGE = 100,
    kw_CPU_TYPE = 101,
    kw_CURVE_AXIS_REF = 102,
    kw_CUSTOMER = 103,
    kw_CUSTOMER_NO = 104,
    kw_DATA_SIZE = 105,
    kw_DEFAULT_VALUE = 106,
    kw_DEF_CHARACTERISTIC = 107,
    kw_DEPENDENT_CHARACTERISTIC = 108,
    kw_DEPOSIT = 109,
    kw_DISPLAY_IDENTIFIER = 110,
    kw_DIST_OP_X = 111,
    kw_DIST_OP_Y = 112,
    kw_DIST_OP_Z = 113,
    kw_ECU = 114,
    kw_ECU_ADDRESS = 115,
    kw_ECU_ADDRESS_EXTENSION = 116,
    kw_ECU_CALIBRATION_OFFSET = 117,
    kw_EPK = 118,
    kw_ERROR_MASK = 119,
    kw_EVENT_GROUP = 120,
    kw_EXTENDED_LIMITS = 121,
    kw_FIX_AXIS_PAR = 122,
    kw_FIX_AXIS_PAR_DIST = 128,
    kw_FIX_AXIS_PAR_LIST = 129,
    kw_FIX_NO_AXIS_PTS_X = 130,
    kw_FIX_NO_AXIS_PTS_Y = 131,
    kw_FIX_NO_AXIS_PTS_Z = 132,
    kw_FNC_VALUES = 133,
    kw_FORMAT = 134,
    kw_FORMULA = 135,
    kw_FORMULA_INV = 136,
    kw_FRAME = 137,
    kw_FRAME_MEASUREMENT = 138,
    kw_FUNCTION = 139,
    kw_FUNCTION_LIST = 140,
    kw_FUNCTION_VERSION = 141,
    kw_GROUP = 142,
    kw_GUARD_RAILS = 143,
    kw_HEADER = 144,
    kw_IF_DATA = 145,
    kw_IDENTIFICATION = 146,
    kw_IN_MEASUREMENT = 147,
    kw_LEFT_SHIFT = 148,
    kw_LOC_MEASUREMENT = 149,
    kw_MAP_LIST = 150,
    kw_MATRIX_DIM = 151,
    kw_MAX_GRAD = 152,
    kw_MAX_REFRESH = 153,
    kw_MEASUREMENT = 154,
    kw_MEMORY_LAYOUT = 155,
    kw_MEMORY_SEGMENT = 156,
    kw_MODULE = 157,
    kw_MOD_COMMON = 158,
    kw_MOD_PAR = 159,
    kw_MONOTONY = 160,
    kw_MULTIPLEX = 161,
    kw_NO_AXIS_PTS_X = 162,
    kw_NO_AXIS_PTS_Y = 163,
    kw_NO_AXIS_PTS_Z = 164,
    kw_NO_OF_INTERFACES = 165,
    kw_NO_RESCALE_X = 166,
    kw_NO_RESCALE_Y = 167,
    kw_NO_RESCALE_Z = 168,
    kw_NUMBER = 169,
    kw_OFFSET_X = 170,
    kw_OFFSET_Y = 171,
    kw_OFFSET_Z = 172,
    kw_OUT_MEASUREMENT = 173,
    kw_PHONE_NO = 174,
    kw_PROJECT = 175,
    kw_PROJECT_NO = 176,
    kw_PHYS_UNIT = 177,
    kw_READ_ONLY = 178,
    kw_READ_WRITE = 179,
    kw_RECORD_LAYOUT = 180,
    kw_REF_CHARACTERISTIC = 181,
    kw_REF_GROUP = 182,
    kw_REF_MEASUREMENT = 183,
    kw_REF_MEMORY_SEGMENT = 184,
    kw_REF_UNIT = 185,
    kw_RESERVED = 186,
    kw_RIGHT_SHIFT = 187,
    kw_RIP_ADDR_W = 188,
    kw_RIP_ADDR_X = 189,
    kw_RIP_ADDR_Y = 190,
    kw_RIP_ADDR_Z = 191,
    kw_ROOT = 192,
    kw_SEED_KEY = 193,
    kw_SIGN_EXTEND = 194,
    kw_SHIFT_OP_X = 195,
    kw_SHIFT_OP_Y = 196,
    kw_SHIFT_OP_Z = 197,
    kw_SRC_ADDR_X = 198,
    kw_SRC_ADDR_Y = 199,
    kw_SRC_ADDR_Z = 200,
    kw_SUB_FUNCTION = 201,
    kw_SUB_GROUP = 202,
    kw_SUPPLIER = 203,
    kw_SYMBOL_LINK = 204,
    kw_SYSTEM_CONSTANT = 205,
    kw_S_REC_LAYOUT = 206,
    kw_USER = 207,
    kw_USER_RIGHTS = 208,
    kw_VAR_ADDRESS = 209,
    kw_VAR_CHARACTERISTIC = 210,
    kw_VAR_CRITERION = 211,
    kw_VAR_FORBIDDEN_COMB = 212,
    kw_VAR_MEASUREMENT = 213,
    kw_VAR_NAMING = 214,
    kw_VAR_SELECTION_CHARACTERISTIC = 215,
    kw_VAR_SEPARATOR = 216,
    kw_VARIANT_CODING = 217,
    kw_VERSION = 218,
    kw_VIRTUAL = 219,
    kw_VIRTUAL_CHARACTERISTIC = 220,
    kw_UNIT = 221,
    kw_UNIT_REF = 222,
    kw_SI_EXPONENTS = 223,
    kw_UNIT_CONVERSION = 224,
    kw_AXIS_PTS_4 = 225,
    kw_AXIS_PTS_5 = 226,
    kw_AXIS_RESCALE_4 = 227,
    kw_AXIS_RESCALE_5 = 228,
    kw_BYTE_ORDER_MARK = 229,
    kw_CALIBRATION_HANDLE_TEXT = 230,
    kw_DEFAULT_VALUE_NUMERIC = 231,
    kw_DISCRETE = 232,
    kw_DIST_OP_4 = 233,
    kw_DIST_OP_5 = 234,
    kw_FIX_NO_AXIS_PTS_4 = 235,
    kw_FIX_NO_AXIS_PTS_5 = 236,
    kw_LAYOUT = 237,
    kw_NO_AXIS_PTS_4 = 238,
    kw_NO_AXIS_PTS_5 = 239,
    kw_NO_RESCALE_4 = 240,
    kw_NO_RESCALE_5 = 241,
    kw_ODX_FLASH_CONFIG = 242,
    kw_ODX_HANDLING = 243,
    kw_OFFSET_4 = 244,
    kw_OFFSET_5 = 245,
    kw_RIP_ADDR_4 = 246,
    kw_RIP_ADDR_5 = 247,
    kw_SRC_ADDR_4 = 248,
    kw_SRC_ADDR_5 = 249,
    kw_SHIFT_OP_4 = 250,
    kw_SHIFT_OP_5 = 251,
    kw_STATUS_STRING_REF = 252,
    kw_STATIC_RECORD_LAYOUT = 253,
    kw_STEP_SIZE = 254,
    kw_SYMBOLIC_LINK = 255,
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
