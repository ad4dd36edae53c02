#pragma once
// What the tests read of their own process, the same on Linux (/proc) and on
// Windows (the process's counters).

namespace testing_support {

// Files and other objects the process holds open: its descriptors on Linux,
// its handles on Windows (GetProcessHandleCount).
long open_handles();
// Bytes the process has read so far through files (rchar; Windows:
// ReadTransferCount). -1 when the system gives no count.
long long bytes_read();
// Resident memory now and at its highest so far, in KiB (VmRSS and VmHWM;
// Windows: the working set and its peak).
long resident_kib();
long peak_resident_kib();

}  // namespace testing_support
