#pragma once

// A preloaded library that makes the kernel refuse what older kernels and some file systems
// refuse, so that the fall-backs for them run on any machine. A process started with
// LD_PRELOAD naming KernelRefusalsLibrary meets, as the variables below say:
// - RefuseUnnamedVariable: an open with O_TMPFILE fails. "unknown-flag" acts as a kernel
//   that does not know the flag (it opens the folder for writing: EISDIR); a number fails
//   the open with that errno (EOPNOTSUPP, EINVAL, EACCES, ENOSPC ...).
// - RefuseLinkByDescriptorVariable (any value): linkat with AT_EMPTY_PATH fails with ENOENT
//   unless the process has CAP_DAC_READ_SEARCH, as older kernels do (since 6.10 the one that
//   opened the file may link it too).
// - RefuseModesVariable, "ERRNO:FOLDER": fchmod and fchown of a file below FOLDER fail with
//   ERRNO, as a FAT file system answers through FUSE (ENOSYS) or a vfat mount without
//   "quiet" (EPERM).
// - RefuseTimesVariable, "ERRNO:FOLDER": futimens of a file below FOLDER fails so.
// Every other call goes to the C library as it is.

namespace sorvane::test {

inline constexpr char RefuseUnnamedVariable[] = "SORVANE_REFUSE_TMPFILE";
inline constexpr char RefuseLinkByDescriptorVariable[] = "SORVANE_REFUSE_LINK_BY_DESCRIPTOR";
inline constexpr char RefuseUnknownFlag[] = "unknown-flag";
inline constexpr char RefuseModesVariable[] = "SORVANE_REFUSE_MODES";
inline constexpr char RefuseTimesVariable[] = "SORVANE_REFUSE_TIMES";

#ifdef SORVANE_KERNEL_REFUSALS
// The built library, for LD_PRELOAD.
inline constexpr char KernelRefusalsLibrary[] = SORVANE_KERNEL_REFUSALS;
#endif

}  // namespace sorvane::test
