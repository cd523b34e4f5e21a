#include "display/canvas/canvas.h"
#include "display/dialog/openFileDialog.h"
#include "display/store/pictureStore.h"
#include "viewer/handlers.h"
#include "viewer/viewState.h"

#include <string>

void onImportClicked()
{
    if (!通用对话框->open()) {
        return;
    }
    // The old picture goes before the dialog's name is even read: a failed load leaves no picture.
    pictureId = replacePicture(pictureId, [] { return 通用对话框->fileName().value_or(std::string()); });
    pictureWidth = 画板->measurePictureWidth(pictureId);
    pictureHeight = 画板->measurePictureHeight(pictureId);
    view->offsetX = viewWidth;
    view->offsetY = viewHeight;
    view->scale = 1.0;
    redrawView();
    if (pictureId == 0) {
        // redrawView draws nothing without a picture; the view would go on showing the unloaded
        // picture's last frame. Show the empty face instead, and leave the back canvas matching it
        // so a drag previews nothing stale either.
        画板后台->clear();
        画板后台->copyRect(viewWidth, viewHeight, viewWidth, viewHeight, *画板, 0, 0);
    }
}
