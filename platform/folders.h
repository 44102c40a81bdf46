// The per-user data folder "QUORVINE" under the data home ($XDG_DATA_HOME, ~/.local/share).
#pragma once

#include "meterlink/ports.h"

namespace tessun {

class XdgFolders : public Folders {
public:
    bool EnsureDataFolder() override;
    std::string DataFolder() const override;
};

}  // namespace tessun
