// Intel-HEX and S-record memory images of an A2L module: reading into and
// writing out of the module's memory segments. Runs on the caller's thread.
#ifndef A2LHEXIMAGE_H
#define A2LHEXIMAGE_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lModule;
class A2lParser;

// The work behind A2lModule::readHEXFile and A2lModule::writeHEXFile.
class KYXCP_EXPORT A2lHexImage
{
public:
    // Reads an Intel-HEX (00, 01, 02, 04; 03 and 05 ignored) or S-record
    // (S1, S2, S3; S5, S6 ignored) file, the two kinds even mixed line by
    // line, into the module's segments; addresses keep all 32 bits. Records
    // that do not fit their segment, carry a wrong checksum or hold fewer
    // bytes than their byte count are skipped with a warning to the parser
    // (with the line number). Resolves the module's references at the end.
    // Returns 0, or -1 when the file cannot be opened, holds an Intel-HEX
    // record of an unknown type or needs more than A2lModule::MaxPages pages
    // (an error naming the line; the records before it stay).
    static int read(A2lModule& module, A2lParser& parser, const QString& fileName);

    // Writes every segment that has an image, in name order, as S3 records of
    // at most 32 data bytes between the S0 header "S0080000000048445219" and
    // the termination "S70500000000FA". Returns 0, or -1 when the file cannot
    // be opened for writing.
    static int write(const A2lModule& module, const QString& fileName);
};

#endif // A2LHEXIMAGE_H
