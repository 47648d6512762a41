% Arrays of every kind the bridge meets; run by the simulated engine and by
% Octave, whose class, size and elements must agree.
A = [1 2 3; 4 5 6];
B = int8([-3 200 1.5 -128.5]);
C = uint16([4660; 65535]);
D = single([0.25 -1]);
E = logical([1 0 2]);
F = 'Pel''kora';
G = [];
H = uint64([5 7]);
I = int32(-2.5);
J = uint8([1 2; 3 4]);
