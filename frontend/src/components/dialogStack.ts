// The dialogs on screen, oldest first. Only the newest one answers the
// keyboard, and screens leave their own keys alone while any is open.
const open: symbol[] = []

export function dialogOpened(token: symbol): void {
  open.push(token)
}

export function dialogClosed(token: symbol): void {
  const i = open.lastIndexOf(token)
  if (i >= 0) open.splice(i, 1)
}

export function isTopDialog(token: symbol): boolean {
  return open.length > 0 && open[open.length - 1] === token
}

export function anyDialogOpen(): boolean {
  return open.length > 0
}
