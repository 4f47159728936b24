// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

// Loads Qt's own Polish catalogue whatever the system language, so that stock buttons read
// "Tak", "Nie", "Anuluj" and the directory chooser speaks Polish. Returns false when the
// catalogue is not installed; the program then runs with Qt's English stock texts.
bool install_polish_translation(QCoreApplication &application);
