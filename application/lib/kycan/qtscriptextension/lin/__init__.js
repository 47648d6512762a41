// LIN frame flags: the bits of the flag word of LIN frame records.
// project.logMessage("Loading LIN extension ...");
__setupPackage__("lin.flag");

lin.flag.ParityError = 0x00001;
lin.flag.ChecksumError = 0x00002;
lin.flag.NoData = 0x00004;
lin.flag.BitError = 0x00008;
lin.flag.TxSlaveResponse = 0x00010;
lin.flag.ClassicChecksum = 0x00020;
lin.flag.TxMsgAcknowledge = 0x00040;
lin.flag.TxMsgRequest = 0x00080;
lin.flag.ErrorHWOverrun = 0x00200;
lin.flag.ErrorSWOverrun = 0x00400;
lin.flag.SynchError = 0x00800;
lin.flag.WakeUp = 0x01000;
