// Helpers of the VSS record-store tests: record files as the integration
// writes them.
#pragma once

#include <string>

// A whole clone file with one disk of two WWNs and one mount point.
inline std::string CloneFile(const std::string& storageId,
                             const std::string& sessionId = "2026/12/12 0001",
                             int storageType = 1) {
  return " storage_id='" + storageId + "';\n session_id='" + sessionId +
         "';\n barlist_name='bl';\n guid_snapshot_set='{set}';\n guid_snapshot='{snap}';\n"
         " swprv_name='prv';\n volume_name='C:\\';\n backup_type=0;\n storage_type=" +
         std::to_string(storageType) +
         ";\n version=3;\n delete_next=0;\n n_disks=1;\n n_mount_points=1;\n"
         " disk_0={\n  device_path='\\\\?\\d0';\n  disk_guid='{g0}';\n  hwprv_name='hw';\n"
         "  subsys_name='sub';\n  subsys_id='sid';\n  lun_name='lun';\n  lun_id='lid';\n"
         "  unmasking_list='u';\n  partition_style=1;\n  n_wwns=2;\n  wwn_0='w0';\n  wwn_1='w1';\n"
         " }\n mount_point_0='C:\\mnt';\n";
}

inline std::string MetadataFile(const std::string& sessionId, int irSession,
                                const std::string& packed) {
  return " session_id='" + sessionId + "';\n version=1;\n ir_session=" + std::to_string(irSession) +
         ";\n packed_metadata='" + packed + "';\n";
}

// The text with the first occurrence of from replaced.
inline std::string With(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A scenario word: the text between double quotes with the stand-in's escapes.
inline std::string ScenarioWord(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += std::string("\\") + c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}
