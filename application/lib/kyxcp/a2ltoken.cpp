// A2L tokens (any thread).
#include "a2ltoken.h"

void A2lToken::clear()
{
    m_kind = TUnknown;
    m_text.clear();
    m_int = 0;
    m_double = 0.0;
}
