/*
 * Computes the editor sheet's height, its list's least height and its frame's top from the
 * available screen area.
 */
#include "editor/SheetFit.h"

#include <algorithm>

namespace SheetFit {

Result fit(const Input &input)
{
    Result result;
    const int frameHeight = input.frame.top() + input.frame.bottom();
    // For example, an area 1000 high with frame margins 30 and 10 gives room = 900 - 40 = 860.
    const int room = input.area.height() * 9 / 10 - frameHeight;
    // When the chrome alone exceeds the room, the difference is negative and the clamp gives 0.
    result.listMinimum = std::clamp(room - input.chrome, 0, input.listMinimum);
    const int least = input.chrome + result.listMinimum;
    result.height = std::max(std::min(input.wanted, room), least);

    const int bottom = input.area.top() + input.area.height(); // one past the last row
    result.frameTop = input.frameTop;
    if (result.frameTop + frameHeight + result.height > bottom)
        result.frameTop = bottom - frameHeight - result.height;
    result.frameTop = std::max(result.frameTop, input.area.top());
    return result;
}

} // namespace SheetFit
