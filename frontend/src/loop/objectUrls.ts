/**
 * The object URLs made during one visit. Once released, any URL that is still handed in
 * (a fetch that finished after the page was left) is revoked at once.
 */
export class ObjectUrlKeeper {
  private readonly urls: string[] = [];
  private released = false;

  keep(url: string): string {
    if (this.released) {
      URL.revokeObjectURL(url);
    } else {
      this.urls.push(url);
    }
    return url;
  }

  releaseAll(): void {
    this.released = true;
    this.urls.splice(0).forEach((url) => URL.revokeObjectURL(url));
  }
}
