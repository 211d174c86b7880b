// Media classes, device types and the value/name tables, with their lookups.
#include <cstring>

#include "cmntables.h"
#include "globopt.h"
#include "str.h"

namespace {

// Holds the media classes, device types and value/name tables, and derives a medium's quality and
// format from them and the global options. The class and device rows are writable because the
// global options may change them, so code should read them when needed rather than keep copies.
// Classes are found by id through McClassIndex, and the value/name tables are searched in both
// directions up to the row without a name. McMediumQuality and McMediumFormat read GlobalOptions
// on each call, so their answers follow its current settings.
constexpr int32_t AgeLimit36Months = 36 * OptSecondsPerMonth;  // 93312000
constexpr int32_t TapeFlags = 256;

// Fills in what the classes have in common: visible, the 36-month age limit, 12 as the last
// further value and 0 as reserved. Only Optical and File pass flags, to replace the default with
// 0.
constexpr McMediaClassRec Class(int32_t id, const char* name, int32_t overwrites, uint32_t sizeKB,
                                int32_t further0, int32_t further1, int32_t conc,
                                int32_t flags = TapeFlags) {
  return McMediaClassRec{
      id, name, 1, AgeLimit36Months, overwrites, sizeKB, {further0, further1, 12}, conc, flags, 0};
}

}  // namespace

// Rows are not in id order: id 18 stands at index 4 and id 19 follows 12. Go through McClassIndex
// instead of using an id as index.
McMediaClassRec McMediaClass[McMediaClassCount + 1] = {
    Class(1, "DDS", 100, 2097152, 1000, 64, 2),
    Class(2, "QIC", 250, 4194304, 1000, 32, 2),
    Class(3, "Exabyte", 250, 5242880, 1000, 64, 2),
    Class(4, "AIT", 250, 26214400, 1000, 64, 4),
    Class(18, "SAIT", 250, 26214400, 1000, 64, 4),
    Class(5, "T3480/T4890/T9490", 250, 262144, 500, 64, 3),
    Class(6, "Optical", 250, 332800, 10000, 64, 2, 0),
    Class(McFileClassId, "File", 250, 102400, 10000, 64, 3, 0),
    Class(8, "T9840", 250, 41943040, 1000, 64, 4),
    Class(9, "Tape", 250, 512000, 1000, 64, 3),
    Class(10, "DLT", 250, 20971520, 2000, 64, 4),
    Class(11, "SD-3", 250, 26214400, 2000, 256, 4),
    Class(12, "T3590", 250, 10485760, 2000, 64, 4),
    Class(19, "T3592", 250, 10485760, 2000, 64, 4),
    Class(13, "LTO-Ultrium", 250, 104857600, 2000, 64, 4),
    Class(14, "SuperDLT", 250, 104857600, 2000, 64, 4),
    Class(16, "DTF", 250, 209715200, 2000, 64, 4),
    Class(17, "T9940", 250, 62914560, 1000, 64, 4),
    {0, "UNKNOWN", 0, 0, 0, 0, {1000, 64, 12}, 0, 0, 0},
};

// Mask bits count class ids, not row indexes. Jukebox has 0xc0, bits 6 and 7, so it takes Optical
// and File; Filelibrary has 0x80, File alone. A class id above 31 would not fit the mask.
McDeviceTypeRec McDeviceType[McDeviceTypeCount + 1] = {
    {1, "Standalone", 1, 0xffffe, 0x10, 0},
    {3, "Stacker", 1, 0xc43a, 0x20, 0},
    {10, "SCSI-II", 1, 0xff77a, 0x8f, 0},
    {5, "Jukebox", 1, 0xc0, 0x8, 0},
    {2, "Filelibrary", 1, 0x80, 0x8, 0},
    {6, "External", 1, 0xff5fa, 0xf, 0},
    {8, "DAS", 1, 0xc757a, 0x47, 0},
    {9, "ACS", 1, 0xa7d20, 0x47, 0},
    {0, "UNKNOWN", 0, 0, 0, 0},
};

// Values are not row indexes: 2 has no row here, so McNameFromValue returns NULL for it.
const McValueNameRec McBackupTypeNames[] = {
    {0, "ZX3", 1},      {1, "NDMP", 1},         {3, "SplitMirror", 1},
    {4, "SnapShot", 1}, {5, "ExtendedCopy", 1}, {-1, nullptr, 0},
};

const McValueNameRec McIntegrationNames[] = {
    {0, "Generic", 1},   {1, "Quarrow", 1},         {2, "NetApp", 1},  {3, "Symmetrix", 1},
    {4, "KelmorZR", 1},  {5, "KelmorKQ", 1},        {6, "Celerra", 1}, {7, "DunmereKMQ", 1},
    {8, "DunmereLT", 1}, {9, "DunmereKMQ-SMIS", 1}, {-1, nullptr, 0},
};

const McValueNameRec McMirrorTypeNames[] = {
    {1, "local", 1},
    {2, "remote", 1},
    {3, "combined", 1},
    {-1, nullptr, 0},
};

const McValueNameRec McSptNdmpNames[] = {
    {0, "SPT", 1},
    {1, "NDMP", 1},
    {-1, nullptr, 0},
};

const McValueNameRec McDataFormatNames[] = {
    {0, "ZX3", 1},
    {1, "NDMP", 1},
    {2, "Fastrax", 1},
    {-1, nullptr, 0},
};

// Values hold within one table only: Celerra is 3 here but 6 in McIntegrationNames. The lookups
// ignore the flag, so "Distributed" is found like the others.
const McValueNameRec McArrayFamilyNames[] = {
    {0, "Generic", 1}, {1, "Quarrow", 1},     {2, "NetApp", 1},
    {3, "Celerra", 1}, {4, "Distributed", 0}, {-1, nullptr, 0},
};

// The loop ends on the missing name before comparing the closing row's value, so asking for -1
// gives NULL.
const char* McNameFromValue(const McValueNameRec* table, int value) {
  if (table == nullptr) return nullptr;
  for (const McValueNameRec* r = table; r->name != nullptr; r++)
    if (r->value == value) return r->name;
  return nullptr;
}

// Compare the result with -1, since 0 is a valid value, such as that of "Generic".
int McValueFromName(const McValueNameRec* table, const char* name) {
  if (table == nullptr || name == nullptr) return -1;
  for (const McValueNameRec* r = table; r->name != nullptr; r++)
    if (StrCaseCmp(r->name, name) == 0) return r->value;
  return -1;
}

// The count bounds the loop, so an unknown id, 0 included, gives 18, the index of the "UNKNOWN"
// row. The result can thus always index McMediaClass.
int McClassIndex(int id) {
  int i = 0;
  while (i < McMediaClassCount && McMediaClass[i].id != id) i++;
  return i;
}

// The worse of age and overwrites decides. If MmFairLimit were 80, a medium with limits of
// 93312000 seconds and 250 overwrites would turn fair at 74649600 seconds or 200 overwrites, and
// poor at either full limit.
int McMediumQuality(time_t now, int poor, time_t firstUse, int overwrites, int ageLimit,
                    int overwritesLimit) {
  const double fair = GlobalOptions.MmFairLimit / 100.0;
  const double age = difftime(now, firstUse);
  // Tested before the fair thresholds, which a medium past its full limits normally exceeds too.
  // Reaching a limit exactly is enough, so an overwritesLimit of 0 makes even an unused medium
  // poor.
  if (poor || age >= ageLimit || overwrites >= overwritesLimit) return McQualityPoor;
  if (age >= fair * ageLimit || overwrites >= fair * overwritesLimit) return McQualityFair;
  return McQualityGood;
}

namespace {

struct FormatRow {
  const char* text;
  int code;
};

// The texts include the leading dash and are compared whole and case-sensitively: "-tar" matches,
// "-TAR" ends as McFormatOther.
constexpr FormatRow FormatTable[] = {
    {"-tar", McFormatTar},           {"-cpio", McFormatCpio},
    {"-Varnet", McFormatVarnet},     {"-FileSystem", McFormatFileSystem},
    {"-Quellan I", McFormatQuellan}, {"-ansi", McFormatAnsi},
    {"-fbackup", McFormatFbackup},   {"-Cleaning Tape", McFormatCleaning},
    {"-UNKNOWN", McFormatUnknown},   {"-foreign application", McFormatForeign},
};

}  // namespace

// The label is judged first, so a cleaning tape is recognised whatever its format text says. With
// a prefix of "CLN", the label "CLN001" is enough.
int McMediumFormat(const char* format, const char* label) {
  const char* prefix = GlobalOptions.ClnTapeBCPrefix;
  // An empty prefix must be skipped: strncmp over zero characters reports equality, and every
  // labelled medium would count as a cleaning tape.
  if (*prefix != '\0' && label != nullptr && strncmp(label, prefix, strlen(prefix)) == 0)
    return McFormatCleaning;
  // Must precede the dash test, which would take an empty text for McFormatPlain.
  if (StrIsEmpty(format)) return McFormatNone;
  if (format[0] != '-') return McFormatPlain;
  for (const FormatRow& r : FormatTable)
    if (strcmp(format, r.text) == 0) return r.code;
  return McFormatOther;
}
