// The XCP characteristic view's commands in registration order: name, label
// and default key (a single key without modifier; empty: none). The
// descriptor registers them, the view widget binds its actions to them.
#ifndef KYXCPCHARACTERISTICVIEWCOMMANDS_H
#define KYXCPCHARACTERISTICVIEWCOMMANDS_H

#include <array>

struct KyXCPViewCommand
{
    const char* name;
    const char* label;
    const char* key;
};

inline const std::array<KyXCPViewCommand, 7>& kyXcpViewCommands()
{
    static const std::array<KyXCPViewCommand, 7> commands{{
        {"XCP.EditValue", "Edit selected value", ""},
        {"XCP.ToggleName", "Show/Hide name", "N"},
        {"XCP.ToggleDescription", "Show/Hide description", "I"},
        {"XCP.ToggleGraph", "Show/Hide graph", "G"},
        {"XCP.ToggleMapTable", "Show/Hide map value table", "M"},
        {"XCP.IncrementValue", "Increment selected value", "+"},
        {"XCP.DecrementValue", "Deceremnt selected value", "-"},
    }};
    return commands;
}

#endif // KYXCPCHARACTERISTICVIEWCOMMANDS_H
