// FlexRay frame flags and send modes.
project.logMessage("Loading FlexRay extension ...");
__setupPackage__("flexray.flag");
__setupPackage__("flexray.mode");

flexray.flag.StartupFrame = 0x0001;
flexray.flag.SyncFrame = 0x0002;
flexray.flag.NullFrame = 0x0004;
flexray.flag.StartCycle = 0x0008;
flexray.flag.PayloadPreample = 0x0010;
flexray.flag.ContentError = 0x0020;
flexray.flag.SlotBoundaryViolation = 0x0040;
flexray.flag.TxConflict = 0x0080;
flexray.flag.TxOnSchedule = 0x0100;
// Not single bits: both include TxOnSchedule.
flexray.flag.TxMsgAcknowledge = 0x0101;
flexray.flag.TxMsgRequest = 0x0102;
flexray.flag.ErrorHWOverrun = 0x0200;
flexray.flag.ErrorSWOverrun = 0x0400;

flexray.mode.Cyclic = 0x0;
flexray.mode.SingleShot = 0x1;
flexray.mode.None = 0x2;
