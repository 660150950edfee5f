qib v2;#N vpatcher 20 40 460 70;#P message 0 5 80 196617 \; qib midi autosetup;
#P message 90 5 110 196617 \; qib midi systemsetup;
#P message 210 5 80 196617 \; qib midilist;
#P comment 300 7 140 196617 Letters a-z are 1-26 and offsets count blocks of 16 channels.;
#P pop;
