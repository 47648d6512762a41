// CAN frame flags: the bits of the flag word of CAN and CAN FD frame records.
project.logMessage("Loading CAN extension ...");
__setupPackage__("can.flag");

can.flag.Rtr = 0x00001;                // remote frame
can.flag.Standard = 0x00002;           // standard (11-bit) identifier
can.flag.Extended = 0x00004;           // extended (29-bit) identifier
can.flag.Wakeup = 0x00008;             // wake-up frame
can.flag.NError = 0x00010;             // transceiver error line (NERR) active
can.flag.ErrorFrame = 0x00020;         // error frame
can.flag.TxMsgAcknowledge = 0x00040;   // frame sent by this channel (Tx)
can.flag.TxMsgRequest = 0x00080;       // transmit request
can.flag.ErrorMask = 0x0ff00;          // all error bits (0x100 included)
can.flag.ErrorHWOverrun = 0x00200;
can.flag.ErrorSWOverrun = 0x00400;
can.flag.ErrorStuff = 0x00800;
can.flag.ErrorForm = 0x01000;
can.flag.ErrorCRC = 0x02000;
can.flag.ErrorBIT0 = 0x04000;
can.flag.ErrorBIT1 = 0x08000;
can.flag.Statistic = 0x10000;          // statistics frame
can.flag.CanFDFrame = 0x80000;
can.flag.CanFDBitrateSwitch = 0x100000;
