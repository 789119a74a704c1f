/* Opens a borderless window at the screen's origin, paints four colour bars
   with SetDIBitsToDevice, signals that it is ready, and exits with a chosen code
   once told to (or after a timeout).
     wine_smoke.exe READY_FILE DONE_FILE EXIT_CODE */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

enum { kWidth = 256, kHeight = 128 };
static UINT32 pixels[kWidth * kHeight];

static const UINT32 kBars[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}; /* red, green, blue, white */

static void Paint(HDC dc) {
  BITMAPINFO bi;
  ZeroMemory(&bi, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kWidth;
  bi.bmiHeader.biHeight = -kHeight; /* top-down */
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, pixels, &bi, DIB_RGB_COLORS);
  GdiFlush();
}

static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    Paint(dc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

static int FileExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  if (__argc < 4) return 2;
  const char* readyFile = __argv[1];
  const char* doneFile = __argv[2];
  int exitCode = atoi(__argv[3]);

  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = kBars[x / (kWidth / 4)];

  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.lpszClassName = "QvxWineSmoke";
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  if (!RegisterClassA(&wc)) return 3;
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "smoke", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                              kHeight, NULL, NULL, inst, NULL);
  if (!hwnd) return 4;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  HDC dc = GetDC(hwnd);
  Paint(dc);
  ReleaseDC(hwnd, dc);

  int signalled = 0;
  DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (!signalled && GetTickCount() - start > 500) {
      /* Give the X server a moment to show the window before saying it is ready. */
      dc = GetDC(hwnd);
      Paint(dc);
      ReleaseDC(hwnd, dc);
      FILE* f = fopen(readyFile, "w");
      if (f) {
        fputs("ready\n", f);
        fclose(f);
      }
      signalled = 1;
    }
    if (FileExists(doneFile) || GetTickCount() - start > 60000) break;
    Sleep(20);
  }
  DestroyWindow(hwnd);
  return exitCode;
}
