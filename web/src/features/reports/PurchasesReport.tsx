import { PlaceholderPage, type PageProps } from '../../components/PlaceholderPage';

// Not part of this build yet: the frame, the title and a note.
export default function PurchasesReport(props: PageProps) {
  return <PlaceholderPage {...props} />;
}
