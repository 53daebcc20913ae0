#pragma once

// What the registry's next write does with the record at hand.
enum TOperation : int {
    opNone = 0,
    opAppend = 1,
    opEdit = 2,
    opClone = 3,
    opDelete = 4,
};
