#pragma once
// The program's parts as main() puts them together, for the tests of the main window:
// the context with scripted boxes, the camera controllers, and the window made over them.

#include "cameras/CameraConnection.h"
#include "core/AppContext.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "ui/MainForm.h"

#include <memory>

struct TProgramParts {
    TAppContext app;
    TCameraConnection connection{app};
    TMonitoringDisplay display{app};
    TMonitoring monitoring{app, display};
    TRecordingControl recording{app, display};
    TRetention retention{app};
    TScriptedDialogs dialogs;

    TProgramParts()
    {
        app.SetDialogs(&dialogs);
        connection.InstallCameraOperations(app.CameraOps);
    }
    std::unique_ptr<TMainForm> MakeForm(const TCommandLine& commandLine = {})
    {
        return std::make_unique<TMainForm>(app, connection, display, monitoring, recording, retention,
                                           commandLine);
    }
};
