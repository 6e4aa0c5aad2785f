// Exit codes of an unattended run.
enum TGadgetExitCode {
    gxDone = 0,  // done
    gxTaskNotFound = 1,  // no task
    gxTaskNotLoaded = 2,  // no device
    gxCopyErrors = 3,  // copy errors
};
