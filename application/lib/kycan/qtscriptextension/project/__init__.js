// Project states as global names: the numbers of the project state.
this.Idle = 0x00;
this.Preparing = 0x01;
this.Armed = 0x02;
this.Recording = 0x03;
this.Playing = 0x04;
this.Pause = 0x05;
this.Rewind = 0x06;
