// InquireByName: whether a name is connected and whether it exists.
#include "recio/connection/names.h"
#include "recio/recio.h"
#include "recio/units/unit.h"

namespace recio {

// The two answers for a name: connected (found by FindConnectedName, the
// console slot included) and exists (connected, or a file or directory of
// that name, or a device name). The name is taken as the connection takes
// it, but USER stays USER and a device extension is not cut.
Inquiry InquireByName(const char* variable, int32_t variableLength) {
  Inquiry answer{false, false};
  RunStatement([&] {
    BeginStatement(frame::StatementKind::kInquire, false);
    char name[kNameCapacity + 1];
    size_t n = TakeName(variable, static_cast<size_t>(variableLength), name);
    SetFailureName(name, n);
    answer.connected = FindConnectedName(name, n) >= 0;
    size_t deviceLength = n;
    answer.exists = answer.connected || plat::GetFileAttributes(name) != plat::kInvalidAttributes ||
                    LookupDeviceName(name, &deviceLength) != kNoDevice;
  });
  return answer;
}

}  // namespace recio
